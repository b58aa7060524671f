#include "updatefeed/url.h"

#include <gtest/gtest.h>

#include "updatefeed/texts.h"

namespace vrel::updatefeed {
namespace {

constexpr char kManifestURL[] = "https://updates.vrel.test/vrel-sync/updates/v2/manifest.json?channel=preview";

TEST(UpdateURL, ValidateAndResolve) {
  struct Case {
    const char* name;
    std::string url;
    std::string base;      // set: `url` is resolved against it first
    std::string want;      // the resolved URL, when resolving
    std::string error;     // empty: accepted
  };
  const std::vector<Case> cases = {
      {"https with a public name", "https://updates.vrel.test/a.zip", "", "", ""},
      {"port, query and upper-case scheme", "HTTPS://Updates.Vrel.Test:8443/a.zip?x=1", "", "", ""},
      {"public IPv4", "https://93.184.216.34/a.zip", "", "", ""},
      {"public IPv6", "https://[2001:db8::1]/a.zip", "", "", ""},
      {"name that only starts like a local one", "https://localhost.example/a.zip", "", "", ""},
      {"172.32 is public", "https://172.32.0.1/a.zip", "", "", ""},

      {"http", "http://updates.vrel.test/a.zip", "", "", kErrURLRule},
      {"user information", "https://user:pw@updates.vrel.test/a.zip", "", "", kErrURLRule},
      {"empty user information", "https://@updates.vrel.test/a.zip", "", "", kErrURLRule},
      {"fragment", "https://updates.vrel.test/a.zip#part", "", "", kErrURLRule},
      {"empty fragment", "https://updates.vrel.test/a.zip#", "", "", kErrURLRule},
      {"relative URL", "/vrel-sync/a.zip", "", "", kErrURLRule},
      {"no host", "https:///a.zip", "", "", kErrURLRule},
      {"no authority", "https:a.zip", "", "", kErrURLRule},
      {"not a URL", "updates.vrel.test", "", "", kErrURLRule},
      {"space inside", "https://updates.vrel.test/a b.zip", "", "", kErrURLRule},
      {"percent-encoded host", "https://%6cocalhost/a.zip", "", "", kErrURLRule},
      {"unclosed IPv6 bracket", "https://[::1/a.zip", "", "", kErrURLRule},
      {"port that is not a number", "https://updates.vrel.test:x/a.zip", "", "", kErrURLRule},
      {"empty", "", "", "", kErrURLRule},

      {"localhost", "https://localhost/a.zip", "", "", kErrLocalServer},
      {"LOCALHOST with a final dot", "https://LOCALHOST./a.zip", "", "", kErrLocalServer},
      {"a name under localhost", "https://updates.localhost/a.zip", "", "", kErrLocalServer},
      {".local name", "https://nas.local/a.zip", "", "", kErrLocalServer},
      {".local name in capitals", "https://NAS.LOCAL:443/a.zip", "", "", kErrLocalServer},
      {"private 10.0.0.5", "https://10.0.0.5/a.zip", "", "", kErrLocalServer},
      {"private 172.16/12", "https://172.31.255.1/a.zip", "", "", kErrLocalServer},
      {"private 192.168/16", "https://192.168.1.20/a.zip", "", "", kErrLocalServer},
      {"private fc00::/7", "https://[fd12:3456::1]/a.zip", "", "", kErrLocalServer},
      {"link-local 169.254/16", "https://169.254.169.254/latest", "", "", kErrLocalServer},
      {"link-local fe80::/10", "https://[fe80::1]/a.zip", "", "", kErrLocalServer},
      {"loopback 127/8", "https://127.0.0.2/a.zip", "", "", kErrLocalServer},
      {"loopback ::1", "https://[::1]:8443/a.zip", "", "", kErrLocalServer},
      {"unspecified 0.0.0.0", "https://0.0.0.0/a.zip", "", "", kErrLocalServer},
      {"unspecified ::", "https://[::]/a.zip", "", "", kErrLocalServer},
      {"IPv4-mapped private", "https://[::ffff:10.0.0.5]/a.zip", "", "", kErrLocalServer},
      {"short IPv4 form", "https://10.5/a.zip", "", "", kErrLocalServer},
      {"hexadecimal IPv4 form", "https://0x7f.1/a.zip", "", "", kErrLocalServer},
      {"IPv4 as one number", "https://2130706433/a.zip", "", "", kErrLocalServer},
      {"private IPv4 with a final dot", "https://10.0.0.5./a.zip", "", "", kErrLocalServer},

      {"relative artifact", "files/v2.zip", kManifestURL, "https://updates.vrel.test/vrel-sync/updates/v2/files/v2.zip", ""},
      {"relative artifact climbing", "../../archives/./v2.zip", kManifestURL,
       "https://updates.vrel.test/vrel-sync/archives/v2.zip", ""},
      {"absolute path", "/archives/v2.zip?sig=1", kManifestURL, "https://updates.vrel.test/archives/v2.zip?sig=1", ""},
      {"climbing past the root", "../../../../../v2.zip", kManifestURL, "https://updates.vrel.test/v2.zip", ""},
      {"query only", "?channel=beta", kManifestURL,
       "https://updates.vrel.test/vrel-sync/updates/v2/manifest.json?channel=beta", ""},
      {"another host", "//cdn.vrel.test/v2.zip", kManifestURL, "https://cdn.vrel.test/v2.zip", ""},
      {"absolute artifact", "https://cdn.vrel.test/a/../v2.zip", kManifestURL, "https://cdn.vrel.test/v2.zip", ""},
      {"relative to another host's private address", "//10.0.0.5/v2.zip", kManifestURL, "", kErrLocalServer},
      {"absolute artifact at a private address", "https://10.0.0.5/v2.zip", kManifestURL, "", kErrLocalServer},
      {"absolute artifact on http", "http://cdn.vrel.test/v2.zip", kManifestURL, "", kErrURLRule},
      {"relative artifact with a fragment", "v2.zip#x", kManifestURL, "", kErrURLRule},
      {"relative artifact with user information", "//me@cdn.vrel.test/v2.zip", kManifestURL, "", kErrURLRule},
      {"artifact relative to a relative base", "v2.zip", "/manifest.json", "", kErrURLRule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.base.empty()) {
      const auto valid = ValidateURL(c.url);
      if (c.error.empty()) {
        EXPECT_TRUE(valid) << valid.error().text();
      } else {
        ASSERT_FALSE(valid);
        EXPECT_EQ(valid.error().text(), c.error);
      }
      continue;
    }
    const auto resolved = resolveArtifactURL(c.base, c.url);
    if (c.error.empty()) {
      ASSERT_TRUE(resolved) << resolved.error().text();
      EXPECT_EQ(*resolved, c.want);
    } else {
      ASSERT_FALSE(resolved);
      EXPECT_EQ(resolved.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace vrel::updatefeed
