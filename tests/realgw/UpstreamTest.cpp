#include "gateway/real/Upstream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct SAddressCase
{
    const char* pszAddress;
    bool bOk;
    const char* pszHost;
    int nPort;
    bool bTls;
};

using UpstreamAddressTest = ::testing::TestWithParam<SAddressCase>;

TEST_P(UpstreamAddressTest, HostPortAndTls)
{
    const SAddressCase& c = GetParam();
    usenet::SServerConfig config;
    std::string strError;
    ASSERT_EQ(CUpstream::ParseAddress(c.pszAddress, config, strError), c.bOk) << strError;
    if (!c.bOk)
        return;
    EXPECT_EQ(config.m_strHost, c.pszHost);
    EXPECT_EQ(config.m_nPort, c.nPort);
    EXPECT_EQ(config.m_bTls, c.bTls);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpstreamAddressTest,
                         ::testing::Values(SAddressCase{"nntp://news.example", true, "news.example", 119, false},
                                           SAddressCase{"nntps://news.example", true, "news.example", 563, true},
                                           SAddressCase{"nntps://news.example:443/", true, "news.example", 443, true},
                                           SAddressCase{"nntp://[::1]:1119", true, "::1", 1119, false},
                                           SAddressCase{"http://news.example", false, "", 0, false},
                                           SAddressCase{"nntp://me:secret@news.example", false, "", 0, false},
                                           SAddressCase{"nntp://news.example:0", false, "", 0, false},
                                           SAddressCase{"nntp://news.example:x", false, "", 0, false},
                                           SAddressCase{"nntp://", false, "", 0, false}));

TEST(UpstreamCredentials, ReadOnlyFromAPrivateFile)
{
    const std::string strPath =
        (std::filesystem::temp_directory_path() / ("realgw-login-" + std::to_string(::getpid()))).string();
    std::ofstream(strPath) << "# news login\nuser=reader\npassword=p=ss word\n";
    usenet::SServerConfig config;
    std::string strError;
    ::chmod(strPath.c_str(), 0644);
    EXPECT_FALSE(CUpstream::ReadCredentials(strPath, config, strError));
    EXPECT_NE(strError.find("0644"), std::string::npos) << strError;
    EXPECT_EQ(config.m_strPassword, "");
    ::chmod(strPath.c_str(), 0600);
    ASSERT_TRUE(CUpstream::ReadCredentials(strPath, config, strError)) << strError;
    EXPECT_EQ(config.m_strUser, "reader");
    EXPECT_EQ(config.m_strPassword, "p=ss word");
    std::remove(strPath.c_str());
}
} // namespace
