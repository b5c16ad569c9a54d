/*
 * Tests readMp3Info on three kinds of input: MP3 files encoded during the test from a generated
 * WAV tone, files that are no MP3, and a bare ID3v1 tag. Each case writes into a temporary folder.
 * The tag cases build the 128-byte tag by hand, padding its fixed-width fields with NUL bytes.
 */
#include "platform/mp3_info.h"

#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The low `width` bytes of value, lowest first: 0x12345678 with width 2 gives 0x78 then 0x56.
std::string littleEndian(std::uint32_t value, int width) {
  std::string bytes;
  for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// Half a second of a 440 Hz tone as 16-bit PCM WAV, the input lame takes.
std::string toneWav(int sampleRate, int channels) {
  std::string samples;
  // Half a second of frames: 44100 Hz gives 22050 frames, and each frame's sample is written once
  // per channel.
  int count = sampleRate / 2;
  for (int i = 0; i < count; ++i) {
    // Amplitude 8000, well inside the 16-bit range.
    auto value = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440 * i / sampleRate));
    for (int channel = 0; channel < channels; ++channel) samples += littleEndian(static_cast<std::uint16_t>(value), 2);
  }
  // Bytes per frame: 4 for 16-bit stereo.
  std::uint32_t blockAlign = 2 * static_cast<std::uint32_t>(channels);
  // The 44-byte header: the RIFF size is 36 plus the data size, then a 16-byte fmt chunk holding
  // PCM format 1, channels, rate, byte rate (rate times frame size), frame size and 16 bits per
  // sample.
  return "RIFF" + littleEndian(36 + static_cast<std::uint32_t>(samples.size()), 4) + "WAVE" + "fmt " +
         littleEndian(16, 4) + littleEndian(1, 2) + littleEndian(static_cast<std::uint32_t>(channels), 2) +
         littleEndian(static_cast<std::uint32_t>(sampleRate), 4) +
         littleEndian(static_cast<std::uint32_t>(sampleRate) * blockAlign, 4) + littleEndian(blockAlign, 2) +
         littleEndian(16, 2) + "data" + littleEndian(static_cast<std::uint32_t>(samples.size()), 4) + samples;
}

TEST(Mp3InfoTest, ReadsTagAndStreamOfFilesMadeByLame) {
  struct Case {
    const char* name;
    int sampleRate, channels;
    std::vector<std::string> lameOptions;
    platform::Mp3Info expected;
  };
  const std::vector<Case> cases = {
      {"tagged joint stereo at 192 kbit/s",
       44100,
       2,
       {"-m", "j", "-b", "192", "--tt", "Title", "--ta", "Artist", "--tl", "Album", "--ty", "2024", "--tg", "Rock"},
       {"Artist", "Album", "2024", "Rock", "Joint Stereo", "MPEG 1 Layer III", 44100, 192000}},
      {"untagged mono MPEG 2 at 64 kbit/s", 22050, 1, {"-m", "m", "-b", "64"}, {"", "", "", "", "Mono", "MPEG 2 Layer III", 22050, 64000}},
      {"plain stereo, genre only", 44100, 2, {"-m", "s", "-b", "128", "--tg", "Jazz"},
       {"", "", "", "Jazz", "Stereo", "MPEG 1 Layer III", 44100, 128000}},
  };
  // One folder serves all cases, and each case rewrites in.wav.
  testsite::TemporaryFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder.write("in.wav", toneWav(c.sampleRate, c.channels));
    std::vector<std::string> argv = {"lame", "--quiet"};
    argv.insert(argv.end(), c.lameOptions.begin(), c.lameOptions.end());
    argv.insert(argv.end(), {"in.wav", "out.mp3"});
    // A failed encoder run ends the case, since there would be no file to read.
    ASSERT_EQ(testsite::runTool(argv, folder.root()), 0);

    auto info = platform::readMp3Info(folder.path("out.mp3"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->artist, c.expected.artist);
    EXPECT_EQ(info->album, c.expected.album);
    EXPECT_EQ(info->year, c.expected.year);
    EXPECT_EQ(info->genre, c.expected.genre);
    EXPECT_EQ(info->firstHeaderText, c.expected.firstHeaderText);
    EXPECT_EQ(info->secondHeaderText, c.expected.secondHeaderText);
    EXPECT_EQ(info->sampleRate, c.expected.sampleRate);
    // Bit rate is in bit/s, so 192 kbit/s is expected as 192000.
    EXPECT_EQ(info->bitRate, c.expected.bitRate);
  }
}

// A text file, an empty file and a missing file each give nullopt.
TEST(Mp3InfoTest, GivesNothingForWhatIsNoMp3) {
  testsite::TemporaryFolder folder;
  folder.write("notes.mp3", "just some text, no MPEG frame in here\r\n");
  folder.write("empty.mp3", "");
  EXPECT_FALSE(platform::readMp3Info(folder.path("notes.mp3")).has_value());
  EXPECT_FALSE(platform::readMp3Info(folder.path("empty.mp3")).has_value());
  EXPECT_FALSE(platform::readMp3Info(folder.path("missing.mp3")).has_value());
}

TEST(Mp3InfoTest, ATagWithoutAStreamStillGivesItsValues) {
  // An ID3v1 tag behind data that holds no MPEG frame: genre 17 is Rock.
  auto field = [](const std::string& text, std::size_t width) { return text + std::string(width - text.size(), '\0'); };
  // 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes: marker, title, artist, album, year, comment and
  // genre.
  std::string tag = "TAG" + field("Title", 30) + field("Artist", 30) + field("Album", 30) + "2001" + field("", 30) + "\x11";
  testsite::TemporaryFolder folder;
  // The tag sits at the end of the file, behind text that holds no MPEG frame.
  folder.write("tagged.mp3", "no frame here\r\n" + tag);
  auto info = platform::readMp3Info(folder.path("tagged.mp3"));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->artist, "Artist");
  EXPECT_EQ(info->album, "Album");
  EXPECT_EQ(info->year, "2001");
  EXPECT_EQ(info->genre, "Rock");
  EXPECT_EQ(info->bitRate, 1);  // no stream, no bit rate
  EXPECT_EQ(info->sampleRate, 0);

  // Tag values reach the program whole, line ends too: the reader's answer is not cut at them.
  folder.write("breaks.mp3", "no frame here\r\n" + ("TAG" + field("Title", 30) + field("Art\r\nist", 30) +
                                                     field("8:Al\nbum", 30) + "2001" + field("", 30) + "\x11"));
  info = platform::readMp3Info(folder.path("breaks.mp3"));
  ASSERT_TRUE(info.has_value());
  // Compared whole: the CR, the LF and the "8:" prefix all come back as content.
  EXPECT_EQ(info->artist, "Art\r\nist");
  EXPECT_EQ(info->album, "8:Al\nbum");
}

}  // namespace
