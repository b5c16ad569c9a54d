#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsite {

// The texts of a release's .message and of the race reply, built here column by column from the
// values a test expects, so that what Brenvik writes is compared with a text made without its code.
// Lines are given without their CR LF; crlfLines joins them as the files hold them.

// Every line followed by CR LF.
std::string crlfLines(const std::vector<std::string>& lines);

// " | ", the text left-aligned in 68 columns, "|": every text and value line of the boxes.
std::string framed(const std::string& text);

inline const std::string kFramedBlank = " |" + std::string(69, ' ') + "|";
inline const std::string kReleaseTop = " .--<<<  R E L E A S E  >>>--------------------------------------------.";
inline const std::string kMusicTop = " .--<<<  M U S I C  >>>------------------------------------------------.";
inline const std::string kRacersTop = " .--<<<  R A C E R S  >>>----------------------------------------------.";
inline const std::string kGroupsTop = " .--<<<  G R O U P S  >>>----------------------------------------------.";
inline const std::string kBoxRule = " | " + std::string(67, '-') + " |";
inline const std::string kBoxBottom = " `" + std::string(69, '-') + "'";
inline const std::string kMissingTitle = framed("Missing/Unchecked Files");
inline const std::string kMissingRule = framed("-----------------------");

// The head box's bottom line, with the program's version in its bracket at the right end.
std::string headBoxBottom();

// The Race Information block: a framed blank line, the title and its rule, then the five value lines.
std::vector<std::string> raceInfoLines(const std::string& name, const std::string& status, const std::string& files,
                                       const std::string& progress, const std::string& size);

// The NFO excerpt block showing these lines.
std::vector<std::string> excerptLines(const std::vector<std::string>& shown);

// One row of a race or group box. `percent` and `speed` are the column texts ("50.0", "100.0").
struct BoxRow {
  std::string name;
  int files = 0;
  std::uint64_t bytes = 0;
  std::string percent;
  std::string speed = "100.0";
};

// A box as the .message holds it: `top`, the rows with their places, the rule, the total row (the
// count of rows, then `total`'s files, bytes, percent and speed), the bottom line.
std::vector<std::string> messageBox(const std::string& top, const std::vector<BoxRow>& rows, const BoxRow& total);

// The race box as the reply holds it: header, rows, rule, total row, and the bottom line with the race
// bar of `barCells` "#" and the bracket `filesDone`/`expected`. Percent signs single, as built.
std::vector<std::string> replyRaceBox(const std::vector<BoxRow>& rows, const BoxRow& total, int barCells, int filesDone,
                                      int expected);

// The racers and groups boxes of a release whose race has not started, with the empty line between.
std::vector<std::string> placeholderBoxes();

// The size column of the boxes: one decimal and "KB" up to 999,999 bytes, "MB" above.
std::string sizeColumn(std::uint64_t bytes);
// The RlsSize value: whole kilobytes (halves up) and " KB" below 1000 KB, else megabytes with two decimals.
std::string releaseSize(std::uint64_t bytes);

// The text as the reply file holds it in ask mode: every "%" doubled.
std::string askReplyText(const std::string& text);

// The lines of `text` (split at CR LF) that begin a box line (" |", " .", " `") and are not 72 columns.
std::vector<std::string> frameWidthFaults(const std::string& text);

// A reply split at its timing line: the text before " Checks completed in ", and the rest.
struct TimedReply {
  std::string before, timing;
};
TimedReply splitAtTiming(const std::string& reply);
// True when `timing` is " Checks completed in <seconds>s" with CR LF and the reply's empty line after it:
// the seconds plain digits, a "." decimal mark, no trailing zeros, a leading 0 below 1.
bool isTimingEnd(const std::string& timing);

// The ID3 values of a test MP3 (tests/support/race_files.h makes the file with lame).
struct Mp3Tags {
  std::string title, artist, album, year, genre;
};

}  // namespace testsite
