#include "platform/media_reader/mp3_reading.h"

#include "platform/text_helpers.h"

#include <taglib/mpcfile.h>
#include <taglib/mpcproperties.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/mpegproperties.h>
#include <taglib/tag.h>
#include <taglib/tbytevector.h>
#include <taglib/tstring.h>
#include <taglib/xingheader.h>

namespace media_reader {

using platform::Mp3Info;

namespace {

std::string channelModeText(TagLib::MPEG::Header::ChannelMode mode) {
  switch (mode) {
    case TagLib::MPEG::Header::Stereo: return "Stereo";
    case TagLib::MPEG::Header::JointStereo: return "Joint Stereo";
    case TagLib::MPEG::Header::DualChannel: return "Dual Channel";
    case TagLib::MPEG::Header::SingleChannel: return "Mono";
  }
  return {};
}

std::string streamKindText(TagLib::MPEG::Header::Version version, int layer) {
  static const char* const kLayerNames[] = {"I", "II", "III"};
  std::string text = "MPEG ";
  switch (version) {
    case TagLib::MPEG::Header::Version1: text += "1"; break;
    case TagLib::MPEG::Header::Version2: text += "2"; break;
    case TagLib::MPEG::Header::Version2_5: text += "2.5"; break;
  }
  if (layer >= 1 && layer <= 3) text += std::string(" Layer ") + kLayerNames[layer - 1];
  return text;
}

// Tag texts are Unicode inside the file; the programs keep text as bytes, UTF-8 on this system.
std::string bytesOf(const TagLib::String& text) { return text.to8Bit(true); }

// The bit rate a listener knows the file by. A constant-rate stream that starts with an "Info" frame
// (the constant-rate form of the Xing frame) carries the nominal rate in every frame header, while the
// average over a short file's length is off by the encoder's padding (192 reading as 201).
int nominalBitRate(TagLib::MPEG::File& file, const TagLib::MPEG::Properties& properties) {
  int average = properties.bitrate();
  if (!properties.xingHeader()) return average;  // no Xing frame: already the first frame's rate
  long offset = file.firstFrameOffset();
  TagLib::MPEG::Header first(&file, offset, false);
  if (!first.isValid() || first.frameLength() <= 0) return average;
  file.seek(offset);
  TagLib::ByteVector frame = file.readBlock(static_cast<unsigned long>(first.frameLength()));
  return frame.find("Info") >= 0 ? first.bitrate() : average;
}

void readTag(const TagLib::Tag* tag, Mp3Info& info) {
  if (!tag) return;
  info.artist = bytesOf(tag->artist());
  info.album = bytesOf(tag->album());
  info.genre = bytesOf(tag->genre());
  if (tag->year() != 0) info.year = std::to_string(tag->year());
}

bool hasTagValues(const Mp3Info& info) {
  return !info.artist.empty() || !info.album.empty() || !info.genre.empty() || !info.year.empty();
}

std::optional<Mp3Info> readMusepack(const std::string& path) {
  TagLib::MPC::File file(path.c_str(), true, TagLib::AudioProperties::Average);
  if (!file.isValid()) return std::nullopt;
  Mp3Info info;
  readTag(file.tag(), info);
  const TagLib::MPC::Properties* properties = file.audioProperties();
  if (properties && properties->sampleRate() > 0) {
    info.firstHeaderText = properties->channels() == 1 ? "Mono" : "Stereo";
    info.secondHeaderText = "Musepack SV" + std::to_string(properties->mpcVersion());
    info.sampleRate = properties->sampleRate();
    info.bitRate = properties->bitrate() > 0 ? properties->bitrate() * 1000 : 1;
  } else if (!hasTagValues(info)) {
    return std::nullopt;
  }
  return info;
}

}  // namespace

std::optional<Mp3Info> readMp3(const std::string& path) {
  if (platform::endsWithNoCase(path, ".mpc")) return readMusepack(path);
  TagLib::MPEG::File file(path.c_str(), true, TagLib::AudioProperties::Average);
  if (!file.isValid()) return std::nullopt;
  Mp3Info info;
  readTag(file.tag(), info);
  const TagLib::MPEG::Properties* properties = file.audioProperties();
  // A file without a single MPEG frame still tells its tag; with neither it is no MP3, whatever its
  // name (text, an empty file).
  if (!properties || file.firstFrameOffset() < 0 || properties->sampleRate() <= 0) {
    if (!hasTagValues(info)) return std::nullopt;
    return info;
  }
  info.firstHeaderText = channelModeText(properties->channelMode());
  info.secondHeaderText = streamKindText(properties->version(), properties->layer());
  info.sampleRate = properties->sampleRate();
  // A stream that names no bit rate reports 1 bit/s, which the MP3 details show as "unknown ".
  int kilobits = nominalBitRate(file, *properties);
  info.bitRate = kilobits > 0 ? kilobits * 1000 : 1;
  return info;
}

}  // namespace media_reader
