#include "race/release_message.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/formatting.h"
#include "platform/mp3_info.h"
#include "race/archive_labels.h"
#include "race/field_helpers.h"
#include "race/missing_files.h"
#include "race/nfo_excerpt.h"
#include "race/race_info.h"
#include "upload_check/error_log.h"
#include "upload_check/release_names.h"
#include "upload_check/reply_file.h"
#include "upload_check/text_helpers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace race {

namespace {

constexpr const char* kTagTitle = " | ID3v1 Tag from .MP3 file                                            |";
constexpr const char* kTagRule = " | ------------------------                                            |";

// Only these extensions, in this letter case, get the MUSIC head and the MP3 details.
bool isMusicUpload(const brenvik::RunContext& context) {
  return context.fileExt == ".MP3" || context.fileExt == ".MPC";
}

std::string tagLine(const std::string& label, const std::string& value) {
  return label + padField(value, 57, "R") + " |" + kCrLf;
}

// The MUSIC head from the uploaded file's tag and stream values; empty when they cannot be read, so
// that the .message then starts with the race information.
std::string musicHead(brenvik::RunContext& context, RaceState& state) {
  brenvik::runStep(context, "", [&] {
    if (!state.mp3Info) state.mp3Info = platform::readMp3Info(context.filePath);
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
    state.messageHead = isMusicUpload(context) ? musicHead(context, state) : std::string(kCrLf) + kReleaseBoxTop + kCrLf;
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

  writeMessageFile(context, context.dirPath + ".message", [&] {
    return state.messageHead +
           raceInfoBlock(state.releaseName, state.percentText, state.expectedTotal, state.filesTotal, state.bytesTotal) +
           state.messageBody;
  });
  if (!state.zipEngine && isMusicUpload(context)) brenvik::runStep(context, "", [&] { setMp3Details(state); });
}

}  // namespace race
