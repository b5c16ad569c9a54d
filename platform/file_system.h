#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The file operations the programs use. Every operation reports failure through its result and never
// throws, because a failing file step is skipped and the run goes on with the next one.
namespace platform::fs {

bool exists(const std::string& path);
bool fileExists(const std::string& path);
bool folderExists(const std::string& path);
std::optional<std::uint64_t> fileSize(const std::string& path);

// Deletes a file whatever its permission bits.
bool removeFile(const std::string& path);
bool copyFile(const std::string& from, const std::string& to);  // overwrites `to`
bool moveFile(const std::string& from, const std::string& to);
bool createFolder(const std::string& path);  // with missing parents

std::optional<std::string> readText(const std::string& path);
// Creates the file anew (or replaces it) with the text.
bool writeText(const std::string& path, const std::string& text);
// Appends to an existing file; with createWhenMissing also creates it.
bool appendText(const std::string& path, const std::string& text, bool createWhenMissing = true);

// Appends text[written..] to the file (created when missing) and moves `written` on by what reached
// the file, so that a caller who tries again after a failure never writes a part twice. True when the
// whole text is in the file.
bool appendFrom(const std::string& path, const std::string& text, std::size_t& written);

// Names (not paths) of the regular files, resp. folders, of a folder, sorted without regard to case so
// that results do not depend on the file system's order. Empty when the folder cannot be listed.
std::optional<std::vector<std::string>> listFiles(const std::string& folder);
std::optional<std::vector<std::string>> listFolders(const std::string& folder);

// The folder that holds the running program, ending in "/".
std::string programFolder();
// The running program's own file (its full path), or its name alone when the path cannot be read.
std::string programFile(const std::string& name);

// The text up to and including the last "/" (empty when there is none), and the text after it.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);

// Case-insensitive (ASCII) comparison used for every sorted listing.
bool lessNoCase(const std::string& left, const std::string& right);

}  // namespace platform::fs
