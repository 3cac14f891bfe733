/*
 * Checks the two text parsers of the RTSP client on literal strings, with no camera or connection.
 * The header reader runs through a table of text, name and end characters against the expected
 * value. The description parser is given whole session descriptions, and its results are compared
 * field by field, down to the exact bytes of the parameter sets. Those tests share a fixture that
 * loads FFmpeg first.
 */
#include "lensmod/record/rtsp_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lensmod/ffmpeg/ffmpeg_api.h"

namespace lensmod {
namespace {

// Parameters of the three kinds of RTSP text the client reads: a login
// challenge, a transport or session, a format line.
TEST(HeaderParameter, ReadsEachKindOfHeader) {
  struct Case {
    std::string header, name;
    const char* ends;
    std::string value;
  };
  // The cases pin the edges: a quoted value keeps a comma that would otherwise end it, a value may
  // run to the end of the text, `level-id` must not match inside `profile-level-id`, and a missing
  // name gives an empty string.
  const Case cases[] = {
      {"Digest realm=\"IP Camera(21)\", nonce=\"ab,c\", stale=FALSE", "nonce",
       ", ", "ab,c"},
      {"Digest realm=\"x\", qop=auth", "qop", ", ", "auth"},
      {"RTP/AVP/TCP;unicast;interleaved=2-3;ssrc=1", "interleaved", "; ",
       "2-3"},
      {"12345678;timeout=60", "timeout", "; ", "60"},
      {"a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IA,aM4=;x=1",
       "sprop-parameter-sets", "; ", "Z0IA,aM4="},
      {"a=fmtp:96 profile-level-id=4d0029;sprop-parameter-sets=Z0IA",
       "level-id", "; ", ""},
      {"Basic realm=\"cam\"", "nonce", ", ", ""},
  };
  for (const Case& c : cases) {
    // EXPECT lets the remaining cases run after a mismatch; the printed header tells which one
    // failed.
    EXPECT_EQ(HeaderParameter(c.header, c.name, c.ends), c.value) << c.header;
  }
}

class VideoDescription : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure here keeps gtest from running the test body.
    ASSERT_TRUE(LoadFfmpeg(error)) << error;
  }
};

// A camera's H.264 description: its parameter sets in Annex B and the
// stream's address resolved against the base.
TEST_F(VideoDescription, H264ParameterSetsAndControl) {
  // The session and the audio section have `a=control` lines of their own, so only reading the
  // video section's gives `trackID=1`.
  const std::string sdp =
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Session\r\nt=0 0\r\n"
      "a=control:*\r\n"
      "m=audio 0 RTP/AVP 0\r\na=control:trackID=0\r\n"
      "m=video 0 RTP/AVP 97\r\na=rtpmap:97 H264/90000\r\n"
      "a=fmtp:97 packetization-mode=1;sprop-parameter-sets=Z0IA,aM4=;"
      "profile-level-id=420000\r\n"
      "a=control:trackID=1\r\n";
  RtspVideo video;
  std::string control, error;
  ASSERT_TRUE(
      ParseVideoDescription(sdp, "rtsp://cam/live/", video, control, error))
      << error;
  EXPECT_EQ(video.codec, NalCodec::kH264);
  EXPECT_EQ(video.payloadType, 97);
  // Each of the two comma-separated sets gets its own 0, 0, 0, 1 start code.
  const std::vector<uint8_t> sets = {0, 0, 0, 1, 0x67, 0x42, 0x00,
                                     0, 0, 0, 1, 0x68, 0xce};
  EXPECT_EQ(video.parameterSets, sets);
  EXPECT_EQ(control, "rtsp://cam/live/trackID=1");
}

TEST_F(VideoDescription, H265WithAbsoluteControl) {
  // Lines end in a bare \n here, where the H.264 description has \r\n; both must parse.
  const std::string sdp =
      "v=0\nm=video 0 RTP/AVP 96\na=rtpmap:96 H265/90000\n"
      "a=fmtp:96 sprop-vps=QAE=;sprop-sps=QgE=;sprop-pps=RAE=\n"
      "a=control:rtsp://cam/h265/stream=0\n";
  RtspVideo video;
  std::string control, error;
  ASSERT_TRUE(
      ParseVideoDescription(sdp, "rtsp://cam/h265", video, control, error))
      << error;
  EXPECT_EQ(video.codec, NalCodec::kH265);
  const std::vector<uint8_t> sets = {
      0, 0, 0, 1, 0x40, 0x01, 0, 0, 0, 1, 0x42, 0x01, 0, 0, 0, 1, 0x44, 0x01};
  EXPECT_EQ(video.parameterSets, sets);
  // A control that is already a full address is not joined to the base.
  EXPECT_EQ(control, "rtsp://cam/h265/stream=0");
}

TEST_F(VideoDescription, NoH264OrH265IsRefused) {
  // The section is video, so it is the codec that has to rule it out.
  const std::string sdp = "v=0\nm=video 0 RTP/AVP 26\na=rtpmap:26 JPEG/90000\n";
  RtspVideo video;
  std::string control, error;
  EXPECT_FALSE(
      ParseVideoDescription(sdp, "rtsp://cam/", video, control, error));
  EXPECT_EQ(error, "the camera offers no H.264 or H.265 video");
}

}  // namespace
}  // namespace lensmod
