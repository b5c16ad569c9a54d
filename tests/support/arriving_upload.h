#pragma once

#include <string>

namespace testsite {

// An upload the server is still receiving: the file holds what has come so far and stays open for
// writing, as the server holds an upload open until its last byte, until `arrive` writes the rest.
class ArrivingUpload {
 public:
  // Makes the file at `path` anew (or empties it, as a new upload of the name does) with `part`.
  ArrivingUpload(const std::string& path, const std::string& part);
  ~ArrivingUpload();
  ArrivingUpload(const ArrivingUpload&) = delete;
  ArrivingUpload& operator=(const ArrivingUpload&) = delete;

  // Writes the rest and closes the file: the upload has ended.
  void arrive(const std::string& rest);
  // Closes the file with what has come: the transfer broke off.
  void breakOff();

 private:
  int descriptor_ = -1;
};

}  // namespace testsite
