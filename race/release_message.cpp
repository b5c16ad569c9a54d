#include "race/release_message.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/folder_tree.h"
#include "platform/formatting.h"
#include "platform/mp3_info.h"
#include "race/archive_labels.h"
#include "race/field_helpers.h"
#include "race/missing_files.h"
#include "race/nfo_excerpt.h"
#include "race/race_info.h"
#include "records/reserved_names.h"
#include "upload_check/error_log.h"
#include "upload_check/release_names.h"
#include "upload_check/reply_file.h"
#include "upload_check/text_helpers.h"
#include "upload_check/upload_record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace race {

namespace {

constexpr const char* kTagTitle = " | ID3v1 Tag from .MP3 file                                            |";
constexpr const char* kTagRule = " | ------------------------                                            |";

// Only these extensions, in this letter case, get the MUSIC head and the MP3 details.
bool isTrackExtension(const std::string& extension) { return extension == ".MP3" || extension == ".MPC"; }

bool isMusicUpload(const brenvik::RunContext& context) { return isTrackExtension(context.fileExt); }

// The track whose values are shown: the upload when it is one, else the release's track.
const std::string& musicFile(const brenvik::RunContext& context, const RaceState& state) {
  return isMusicUpload(context) ? context.filePath : state.releaseTrack;
}

// Hands the lines of a record text to `take` from the last to the first, blank ones passed by, until
// it answers true. A record may hold thousands of lines: none is copied.
void walkRecordLinesFromLast(std::string_view text, const std::function<bool(std::string_view)>& take) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t lineFeed = text.rfind('\n', end - 1);
    const std::size_t start = lineFeed == std::string_view::npos ? 0 : lineFeed + 1;
    std::string_view line = text.substr(start, end - start);
    end = start == 0 ? 0 : start - 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(' ') != std::string_view::npos && take(line)) return;
  }
}

std::string tagLine(const std::string& label, const std::string& value) {
  return label + padField(value, 57, "R") + " |" + kCrLf;
}

// The MUSIC head from the tag and stream values of the track shown; empty when they cannot be read,
// so that the .message then starts with the race information.
std::string musicHead(brenvik::RunContext& context, RaceState& state) {
  brenvik::runStep(context, "", [&] {
    if (!state.mp3Info) state.mp3Info = platform::readMp3Info(musicFile(context, state));
  });
  std::string head;
  brenvik::runStep(context, "", [&] {
    if (!state.mp3Info) throw std::runtime_error("no MP3 values");
    const platform::Mp3Info& info = *state.mp3Info;
    std::string stream = info.secondHeaderText + ", " + info.firstHeaderText + ", " + std::to_string(info.bitRate / 1000) +
                         "kbps, " + std::to_string(info.sampleRate);
    head = std::string(kCrLf) + kMusicBoxTop + kCrLf + " | " + padField(stream, 65, "L") + "Hz |" + kCrLf + kTagTitle +
           kCrLf + kTagRule + kCrLf + tagLine(" | Artist  : ", info.artist) + tagLine(" | Album   : ", info.album) +
           tagLine(" | Year    : ", info.year) + tagLine(" | Genre   : ", info.genre);
  });
  return head;
}

void appendExcerpt(brenvik::RunContext& context, RaceState& state) {
  brenvik::runStep(context, "", [&] { state.messageBody += nfoExcerptText(context, state, ""); });
}

}  // namespace

std::string findReleaseTrack(const brenvik::RunContext& context, const std::string& record) {
  if (context.sectionKind != "MP3" || isTrackExtension(brenvik::upperCase(context.fileExt))) return {};
  std::string track;
  walkRecordLinesFromLast(record, [&](std::string_view line) {
    const std::string name(brenvik::recordField(line, brenvik::kRecordFile));
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || !isTrackExtension(brenvik::upperCase(name.substr(dot)))) return false;
    // A link by a track's name is none of the release's tracks.
    const std::string path = platform::fs::entryPath(context.dirPath, name);
    if (!platform::fs::isRealFile(path)) return false;
    track = path;
    return true;
  });
  return track;
}

bool showsTrack(const brenvik::RunContext& context, const RaceState& state) {
  return isMusicUpload(context) || !state.releaseTrack.empty();
}

void writeMessageFile(brenvik::RunContext& context, const std::string& path, const std::function<std::string()>& build) {
  brenvik::stopWhenReleaseGone(context);
  brenvik::runStep(context, "", [&] {
    if (!platform::fs::replaceByRename(path, build())) {
      brenvik::tellUnwritten(context, path, std::strerror(errno), "the release shows its last state");
      throw std::runtime_error("cannot write " + path);
    }
  });
  if (context.config.raidenFTPd) brenvik::runStep(context, "", [&] { brenvik::chmodWritable(context, path); });
}

void messageHeadStep(brenvik::RunContext& context, RaceState& state) {
  const auto& config = context.config;
  state.messageHead.clear();
  state.messageBody.clear();
  if (state.zipEngine) {
    state.messageHead = state.dizText + kCrLf + kCrLf + kReleaseBoxTop + kCrLf;
    if (config.allowExtractNFOInfo) {
      state.messageBody += std::string(kFramedBlankLine) + kCrLf;
      if (state.nfoFound) appendExcerpt(context, state);
    }
  } else {
    state.messageHead = showsTrack(context, state) ? musicHead(context, state) : std::string(kCrLf) + kReleaseBoxTop + kCrLf;
    if (config.allowExtractNFOInfo || config.AllowMissingFilesInMsg) state.messageBody = std::string(kFramedBlankLine) + kCrLf;
    if (config.allowExtractNFOInfo && state.nfoFound) appendExcerpt(context, state);
    if (config.AllowMissingFilesInMsg) {
      brenvik::runStep(context, "", [&] { state.messageBody += writeMissingFile(context, state, "sfv"); });
    }
  }
  state.messageBody += headBoxBottomLine() + kCrLf;
}

void reportStep(brenvik::RunContext& context, RaceState& state) {
  if (context.runTimer) context.runTimer->StopTimer();
  // A stopwatch that cannot tell the time costs the timing line only; the reply is still written.
  brenvik::runStep(context, "", [&] {
    if (!context.runTimer) throw std::runtime_error("no stopwatch");
    context.replyText += " Checks completed in " + platform::format::secondsText(context.runTimer->Elapsed()) + "s" + kCrLf;
  });
  // The race box tells the uploader his file counted: never for a release that is gone.
  brenvik::stopWhenReleaseGone(context);
  if (context.config.raidenFTPd) brenvik::runStep(context, "", [&] { brenvik::writeReply(context, context.replyText); });
  context.raceAnswered = true;
  brenvik::runStep(context, "", [&] { state.messageBody += siteFooter(context) + kCrLf; });

  writeMessageFile(context, context.dirPath + records::kMessageFileName, [&] {
    return state.messageHead +
           raceInfoBlock(state.releaseName, state.percentText, state.expectedTotal, state.filesTotal, state.bytesTotal) +
           state.messageBody;
  });
  if (!state.zipEngine && showsTrack(context, state)) brenvik::runStep(context, "", [&] { setMp3Details(state); });
}

}  // namespace race
