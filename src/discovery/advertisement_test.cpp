#include "discovery/advertisement.h"

#include <gtest/gtest.h>

#include <cctype>

#include "discovery/test_support.h"

namespace vrel::discovery {
namespace {

using testing::FakeNode;
using testing::jsonText;
using testing::rawAdvertisement;

const FakeNode kNode("node-a");

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(Advertisement, EncodesEveryKeyInItsOrder) {
  Advertisement ad = kNode.advertisement("Poste <A> & B");
  EXPECT_EQ(encodeAdvertisement(ad).value(),
            "{\"v\":6,\"type\":\"vrel_sync_announce\",\"device_id\":\"" + kNode.deviceID +
                "\",\"name\":\"Poste \\u003cA\\u003e \\u0026 B\",\"platform\":\"windows\",\"control_port\":39482,"
                "\"fingerprint_sha256\":\"" + kNode.fingerprintHex +
                "\",\"boot_id\":\"boot-0001\",\"capabilities\":[\"mouse_source\",\"mouse_target\"],"
                "\"screen_width\":1920,\"screen_height\":1080}");
  EXPECT_EQ(decodeAdvertisement(encodeAdvertisement(ad).value()).value(), ad);

  // Too long for one datagram: the announcer ends with this error.
  ad.BootID = std::string(1000, 'b');
  EXPECT_EQ(encodeAdvertisement(ad).error().text(), "discovery packet exceeds limit");
}

TEST(Advertisement, CleanName) {
  const std::string name64(64, 'n');
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Bureau", "Bureau"},
      {"", "Ordinateur"},
      {" \t ", "Ordinateur"},
      {"\r\nSalon\r\n", "Salon"},
      {"Poste\nde\rtravail", "Poste de travail"},
      {name64 + "x", name64},
      {std::string(64, ' ') + "é" + std::string(70, 'e'), "é" + std::string(63, 'e')},
      {std::string(63, 'a') + " bb", std::string(63, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanName(c.in), c.out);
    EXPECT_EQ(cleanName(c.out), c.out);  // what this node sends, its peers take
  }
}

TEST(Advertisement, SizeLimitIsInclusive) {
  std::string text = rawAdvertisement(kNode).text();
  text.insert(text.size() - 1, MaxPacketBytes - text.size(), ' ');  // JSON allows the blanks
  ASSERT_EQ(text.size(), MaxPacketBytes);
  EXPECT_TRUE(decodeAdvertisement(text).has_value());
  text.insert(text.size() - 1, " ");
  EXPECT_EQ(decodeAdvertisement(text).error().text(), kErrPacketSize);
  EXPECT_EQ(decodeAdvertisement("").error().text(), kErrPacketSize);
}

TEST(Advertisement, DeviceIDIsTrimmedAndLowerCased) {
  // As JSON writes them: a tab and a line feed around the id, upper case.
  for (const std::string& id : {upper(kNode.deviceID), " \\t" + kNode.deviceID + "\\n", " " + upper(kNode.deviceID) + " "}) {
    SCOPED_TRACE(id);
    auto ad = decodeAdvertisement(rawAdvertisement(kNode).set("device_id", jsonText(id)).text());
    ASSERT_TRUE(ad.has_value()) << ad.error().text();
    EXPECT_EQ(ad->DeviceID, kNode.deviceID);
  }
  // The fingerprint is read in either case and kept as it came.
  auto ad = decodeAdvertisement(rawAdvertisement(kNode).set("fingerprint_sha256", jsonText(upper(kNode.fingerprintHex))).text());
  ASSERT_TRUE(ad.has_value());
  EXPECT_EQ(ad->Fingerprint, upper(kNode.fingerprintHex));
}

TEST(Advertisement, Checks) {
  const FakeNode other("node-b");
  const std::string name64(64, 'n');
  struct Case {
    const char* name;
    std::string key, value;  // an empty value removes the key
    std::string error;       // empty: accepted
  };
  const std::vector<Case> cases = {
      {"version", "v", "5", std::string(kErrUnsupported)},
      {"version as text", "v", "\"6\"", "json: cannot unmarshal string into field \"v\" of type int32"},
      {"type", "type", jsonText("vrel_sync_hello"), std::string(kErrUnsupported)},
      {"fingerprint not hex", "fingerprint_sha256", jsonText(std::string(64, 'g')), std::string(kErrFingerprint)},
      {"fingerprint short", "fingerprint_sha256", jsonText(kNode.fingerprintHex.substr(2)), std::string(kErrFingerprint)},
      {"id of another fingerprint", "device_id", jsonText(other.deviceID), std::string(kErrDeviceID)},
      {"id with a prefix only", "device_id", jsonText(kNode.deviceID.substr(0, 31)), std::string(kErrDeviceID)},
      {"platform darwin", "platform", jsonText("darwin"), ""},
      {"platform linux", "platform", jsonText("linux"), ""},
      {"platform other", "platform", jsonText("ios"), std::string(kErrPlatform)},
      {"platform case", "platform", jsonText("Windows"), std::string(kErrPlatform)},
      {"port 0", "control_port", "0", std::string(kErrControlPort)},
      {"port 1", "control_port", "1", ""},
      {"port 65535", "control_port", "65535", ""},
      {"port 65536", "control_port", "65536", std::string(kErrControlPort)},
      {"width 0", "screen_width", "0", ""},
      {"width 319", "screen_width", "319", std::string(kErrScreen)},
      {"width 320", "screen_width", "320", ""},
      {"width 32768", "screen_width", "32768", ""},
      {"width 32769", "screen_width", "32769", std::string(kErrScreen)},
      {"width negative", "screen_width", "-1920", std::string(kErrScreen)},
      {"width fraction", "screen_width", "1920.5", "json: cannot unmarshal number 1920.5 into field \"screen_width\" of type int32"},
      {"height 0", "screen_height", "0", ""},
      {"height 199", "screen_height", "199", std::string(kErrScreen)},
      {"height 200", "screen_height", "200", ""},
      {"height 32769", "screen_height", "32769", std::string(kErrScreen)},
      {"name of 64", "name", jsonText(name64), ""},
      {"name of 65", "name", jsonText(name64 + "n"), std::string(kErrName)},
      {"name empty", "name", jsonText(""), std::string(kErrName)},
      {"name padded", "name", jsonText(" Bureau"), std::string(kErrName)},
      {"name with line feed", "name", jsonText("Bu\\nreau"), std::string(kErrName)},
      {"boot id of 7", "boot_id", jsonText("1234567"), std::string(kErrBootID)},
      {"boot id of 8", "boot_id", jsonText("12345678"), ""},
      {"boot id of 64", "boot_id", jsonText(std::string(64, 'b')), ""},
      {"boot id of 65", "boot_id", jsonText(std::string(65, 'b')), std::string(kErrBootID)},
      {"boot id of 64 characters in more bytes", "boot_id", jsonText(std::string(60, 'b') + "éééé"), ""},
      {"boot id of 4 characters in 8 bytes", "boot_id", jsonText("éééé"), std::string(kErrBootID)},
      {"capabilities reversed", "capabilities", "[\"mouse_target\",\"mouse_source\"]", std::string(kErrCapabilities)},
      {"capabilities with a third", "capabilities", "[\"mouse_source\",\"mouse_target\",\"keyboard\"]",
       std::string(kErrCapabilities)},
      {"capabilities missing", "capabilities", "", std::string(kErrCapabilities)},
      {"capability not a text", "capabilities", "[\"mouse_source\",7]",
       "json: cannot unmarshal number 7 into field \"capabilities\" of type string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto raw = rawAdvertisement(kNode);
    if (c.value.empty()) {
      raw.erase(c.key);
    } else {
      raw.set(c.key, c.value);
    }
    auto ad = decodeAdvertisement(raw.text());
    if (c.error.empty()) {
      EXPECT_TRUE(ad.has_value()) << ad.error().text();
    } else {
      ASSERT_FALSE(ad.has_value());
      EXPECT_EQ(ad.error().text(), c.error);
    }
  }
}

TEST(Advertisement, StrictJson) {
  const std::string cases[] = {
      rawAdvertisement(kNode).add("extra", "1").text(),
      rawAdvertisement(kNode).add("name", "\"Bureau\"").text(),  // a key twice
      rawAdvertisement(kNode).text() + "{}",
      "[" + rawAdvertisement(kNode).text() + "]",
      rawAdvertisement(kNode).set("name", "\"Bur\xff\"").text(),  // invalid UTF-8
      "null",
      "{\"v\":6",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decodeAdvertisement(text).has_value());
  }
}

}  // namespace
}  // namespace vrel::discovery
