#include "export/ArticleUrl.h"
#include "model/Article.h"
#include "model/QueueDocument.h"
#include "support/Articles.h"

#include <gtest/gtest.h>

namespace
{
// The header host is never part of a download address.
void AddAccount(CQueueDocument& doc, int32_t nService, const std::string& strHost, const std::string& strUser,
                const std::string& strPassword)
{
    doc.m_accounts.push_back(testsupport::NewAccount(nService, strHost, strUser, strPassword));
    doc.m_accounts.back()->m_strHeaderDomain = "header.invalid";
}

ArticlePtr Article(int32_t nService, const std::string& strQuery)
{
    return testsupport::NewArticle({.nService = nService, .strQuery = strQuery});
}

struct UrlCase
{
    const char* pszName;
    int32_t nService;
    const char* pszHost;
    const char* pszQuery;
    bool bWithCredentials;
    bool bPort81;
    const char* pszExpected;
};

// Account user "joe", password "secret" on every service.
const UrlCase kCases[] = {
    {"NewsGuy", 1, "dl.newsguy.com", "alt.test/123?part=1", false, false,
     "http://dl.newsguy.com/news-bin/wwwdecode?alt.test/123?part=1\r\n"},
    {"NewsGuyCredentials", 1, "dl.newsguy.com", "alt.test/123", true, false,
     "http://joe:secret@dl.newsguy.com/news-bin/wwwdecode?alt.test/123\r\n"},
    {"NewsGuyIgnoresPort81", 1, "dl.newsguy.com", "q", false, true,
     "http://dl.newsguy.com/news-bin/wwwdecode?q\r\n"},
    {"NewsGuyExtra", 2, "dl.newsguy.com", "q=7", false, false,
     "http://dl.newsguy.com/news-bin/wwwdecode?q=7\r\n"},
    {"NewsGuyExtraCredentials", 2, "dl.newsguy.com", "q=7", true, false,
     "http://joe:secret@dl.newsguy.com/news-bin/wwwdecode?q=7\r\n"},
    {"NewsGuyHostPort", 1, "127.0.0.1:8080", "q", false, false,
     "http://127.0.0.1:8080/news-bin/wwwdecode?q\r\n"},
    {"WebUseNet", 4, "www.webusenet.com", "g/5", false, false,
     "http://www.webusenet.com/drn-bin/wwwdecode?g/5\r\n"},
    {"WebUseNetMembersCredentials", 8, "members.webusenet.com", "g/5", true, false,
     "http://joe:secret@members.webusenet.com/drn-bin/wwwdecode?g/5\r\n"},
    {"EasyNewsPort80", 16, "members.easynews.com", "/news/a/b/file.jpg", false, false,
     "http://members.easynews.com/news/a/b/file.jpg\r\n"},
    {"EasyNewsPort81", 16, "members.easynews.com", "/news/a/b/file.jpg", false, true,
     "http://members.easynews.com:81/news/a/b/file.jpg\r\n"},
    {"EasyNewsPort81Credentials", 16, "members.easynews.com", "/news/x.zip", true, true,
     "http://joe:secret@members.easynews.com:81/news/x.zip\r\n"},
    {"EasyNewsExplicitPortWinsOver81", 16, "127.0.0.1:8081", "/news/x.zip", false, true,
     "http://127.0.0.1:8081/news/x.zip\r\n"},
    {"EasyNewsExplicitPortWithCredentials", 16, "127.0.0.1:8081", "/news/x.zip", true, true,
     "http://joe:secret@127.0.0.1:8081/news/x.zip\r\n"},
    {"EasyNewsBracketedV6WithoutPortGets81", 16, "[::1]", "/n", false, true, "http://[::1]:81/n\r\n"},
    {"UnknownService", 32, "host", "q", false, false, ""},
};

using ArticleUrlTest = ::testing::TestWithParam<UrlCase>;

TEST_P(ArticleUrlTest, LineByteForByte)
{
    const UrlCase& c = GetParam();
    CQueueDocument doc;
    AddAccount(doc, c.nService, c.pszHost, "joe", "secret");
    EXPECT_EQ(BuildArticleUrl(*Article(c.nService, c.pszQuery), c.bWithCredentials, doc, c.bPort81),
              c.pszExpected);
}

INSTANTIATE_TEST_SUITE_P(Services, ArticleUrlTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UrlCase>& info) { return info.param.pszName; });

TEST(ArticleUrlCredentialsTest, CharactersThatWouldMoveTheHostAreEncoded)
{
    CQueueDocument doc;
    AddAccount(doc, 1, "dl.newsguy.com", "joe@home", "a:b/c@d%e f\r\n");
    const ArticlePtr pArticle = Article(1, "q");

    EXPECT_EQ(BuildArticleUrl(*pArticle, true, doc, false),
              "http://joe%40home:a%3Ab%2Fc%40d%25e%20f%0D%0A@dl.newsguy.com/news-bin/wwwdecode?q\r\n");
    // Without credentials nothing of them appears.
    EXPECT_EQ(BuildArticleUrl(*pArticle, false, doc, false),
              "http://dl.newsguy.com/news-bin/wwwdecode?q\r\n");
    // The first account of the service is used.
    AddAccount(doc, 1, "second.example", "jim", "pw");
    EXPECT_EQ(BuildArticleUrl(*pArticle, false, doc, false),
              "http://dl.newsguy.com/news-bin/wwwdecode?q\r\n");
}

TEST(ArticleUrlLineEndTest, StripsOnlyATrailingCrLf)
{
    EXPECT_EQ(StripUrlLineEnd("http://h/x\r\n") + StripUrlLineEnd("http://h/x") + StripUrlLineEnd("") +
                  StripUrlLineEnd("http://h/x\n"),
              "http://h/xhttp://h/xhttp://h/x\n");
}
} // namespace
