// What the server answers, by table: ways out of the folder, Host fields, methods, the
// redirects, the media metafiles and the media list.
#include <gtest/gtest.h>

#include "ServerFixture.h"

namespace coursetest {
namespace {

class Requests : public ServerTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartServer()); }

  // One request line sent as it is, with our Host.
  std::optional<HttpReply> Raw(const std::string& requestLine, const std::string& fields = "") {
    // Opens a new connection for each call and sends the target untouched, so dot segments and
    // escapes reach the server as written in the tables. `fields` must be empty or end with a line
    // break, because the blank line that closes the header is added right after it.
    RawClient client(port_);
    client.Send(requestLine + "\r\n" + HostField() + fields + "\r\n");
    // Tells the reader from the request line itself whether a body will follow.
    return client.Read(requestLine.rfind("HEAD", 0) == 0);
  }
};

TEST_F(Requests, NoWayOutOfTheFolder) {
  // 400 means the target is refused by its form: a dot segment, a backslash or a zero byte,
  // whether plain or percent-encoded. 404 means the form is accepted but no file inside the folder
  // answers to it, as with links that lead out. The check must see the decoded path, since ..%2f
  // contains no slash until it is decoded. A single dot is refused as well, although /./index.htm
  // would stay inside.
  struct Case {
    const char* target;
    int status;
  } cases[] = {
      {"/../outside/secret.txt", 400},
      {"/001/../../outside/secret.txt", 400},
      {"/%2e%2e/outside/secret.txt", 400},
      {"/%2E%2E/outside/secret.txt", 400},
      {"/.%2e/outside/secret.txt", 400},
      {"/%252e%252e/outside/secret.txt", 404},  // decoded once: a name, not a step up
      {"/..%2foutside%2fsecret.txt", 400},
      {"/..%2Foutside/secret.txt", 400},
      {"/..%5coutside%5csecret.txt", 400},
      {"/..\\outside\\secret.txt", 400},
      {"/index.htm%00.html", 400},
      {"/%00", 400},
      {"/link-out", 404},
      {"/link-out-absolute", 404},
      {"/folder-out/secret.txt", 404},
      {"/folder-out/", 404},
      {"//outside/secret.txt", 404},
      {"/./index.htm", 400},
      {"../outside/secret.txt", 400},
      {"http://127.0.0.1/../outside/secret.txt", 400},
  };
  for (const Case& c : cases) {
    const std::optional<HttpReply> reply = Raw(std::string("GET ") + c.target + " HTTP/1.1");
    ASSERT_TRUE(reply) << c.target;
    EXPECT_EQ(reply->status, c.status) << c.target;
    // Checked besides the status, since an error page that quoted the file would leak it just the
    // same.
    EXPECT_EQ(reply->body.find(kSecret), std::string::npos) << c.target;
    // Each of the two statuses has its own page text, which shows that the refusal came from the
    // expected check.
    EXPECT_NE(reply->body.find(c.status == 400 ? "Invalid URL" : "Cannot open URL"), std::string::npos)
        << c.target;
  }
  // A link that stays inside is followed; a FIFO is no file and its open does not wait for
  // a writer (the reply comes within the client's bounded wait).
  EXPECT_EQ(Raw("GET /link-in HTTP/1.1")->body, "<html>home page</html>");
  const std::optional<HttpReply> fifo = Raw("GET /pipe HTTP/1.1");
  ASSERT_TRUE(fifo);
  EXPECT_EQ(fifo->status, 404);
}

TEST_F(Requests, OnlyTheServersOwnHostNames) {
  const std::string port = std::to_string(port_);
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"GET /index.htm HTTP/1.1\r\nHost: 127.0.0.1:" + port, 200},
      {"GET /index.htm HTTP/1.1\r\nHost: localhost:" + port, 200},
      {"GET /index.htm HTTP/1.1\r\nHost: LocalHost:" + port, 200},
      {"GET /index.htm HTTP/1.1\r\nHost: 127.0.0.1", 403},
      {"GET /index.htm HTTP/1.1\r\nHost: 127.0.0.1:1", 403},
      {"GET /index.htm HTTP/1.1\r\nHost: 127.0.0.1:" + port + "0", 403},
      {"GET /index.htm HTTP/1.1\r\nHost: evil.example:" + port, 403},
      {"GET /index.htm HTTP/1.1\r\nHost: localhost.evil.example:" + port, 403},
      {"GET /index.htm HTTP/1.1\r\nHost: x127.0.0.1:" + port, 403},
      {"GET /index.htm HTTP/1.1\r\nHost: 127.0.0.2:" + port, 403},
      {"GET /index.htm HTTP/1.1\r\nHost: [::1]:" + port, 403},
      {"GET /index.htm HTTP/1.1\r\nHost: ", 403},
      {"GET /index.htm HTTP/1.0", 403},
      {"GET /index.htm HTTP/1.1", 400},
  };
  for (const Case& c : cases) {
    // Uses the client directly because Raw would add a valid Host of its own.
    RawClient client(port_);
    client.Send(c.request + "\r\n\r\n");
    const std::optional<HttpReply> reply = client.Read();
    ASSERT_TRUE(reply) << c.request;
    EXPECT_EQ(reply->status, c.status) << c.request;
    if (c.status != 200) {
      EXPECT_EQ(reply->body.find("home page"), std::string::npos);
    }
  }
}

TEST_F(Requests, GetAndHeadOnly) {
  // Method names are case-sensitive, so the lower-case get is refused like any unknown method.
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "TRACE", "PATCH", "CONNECT", "get", "PROPFIND"}) {
    const std::optional<HttpReply> reply = Raw(std::string(method) + " /index.htm HTTP/1.1");
    ASSERT_TRUE(reply) << method;
    EXPECT_EQ(reply->status, 400) << method;
    EXPECT_NE(reply->body.find("Bad request type"), std::string::npos) << method;
  }
  // No forms, programs, pages evaluated on the server or user database: only files.
  for (const char* target : {"/goform/formTest", "/cgi-bin/test.exe", "/umconfig.txt", "/aspTest"}) {
    const std::optional<HttpReply> reply = Raw(std::string("GET ") + target + " HTTP/1.1");
    EXPECT_EQ(reply->status, 404) << target;
  }
  const std::optional<HttpReply> get = Raw("GET /index.htm HTTP/1.1");
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->body, "<html>home page</html>");
  EXPECT_EQ(get->Field("content-type"), "text/html");
  const std::optional<HttpReply> head = Raw("HEAD /index.htm HTTP/1.1");
  EXPECT_EQ(head->status, 200);
  // HEAD has to announce the length that GET really delivers.
  EXPECT_EQ(head->contentLength, get->body.size());
  for (const char* field : {"date", "last-modified", "etag", "content-type"})
    EXPECT_NE(head->Field(field), "<none>") << field;
}

TEST_F(Requests, RedirectsAndFolderPages) {
  // `location` serves two purposes: the redirect target for a 302 and the expected body for a 200.
  // It is null for a 404, where it is not read. A query is dropped from the redirect, so /001?x
  // leads to /001/. A folder without its slash is redirected before its content matters:
  // /empty-folder gives 302, and only /empty-folder/ gives 404.
  struct Case {
    const char* target;
    int status;
    const char* location;  // or the body of a 200
  } cases[] = {
      {"/", 302, "/001/index.html"},
      {"/?page=2", 302, "/001/index.html"},
      {"/001", 302, "/001/"},
      {"/001?x", 302, "/001/"},
      {"/001/", 200, "<html>chapter one</html>"},
      {"/002/", 200, "<html>chapter two</html>"},
      {"/empty-folder/", 404, nullptr},
      {"/empty-folder", 302, "/empty-folder/"},
      {"/index.htm/", 404, nullptr},
      {"/%E5%90%8D%E5%AD%97%20%E6%9C%89%E7%A9%BA%E6%A0%BC.html", 200, "<html>名字</html>"},
      {"/missing.html", 404, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<HttpReply> reply = Raw(std::string("GET ") + c.target + " HTTP/1.1");
    ASSERT_TRUE(reply) << c.target;
    EXPECT_EQ(reply->status, c.status) << c.target;
    if (c.status == 302) {
      EXPECT_EQ(reply->Field("location"), c.location) << c.target;
      // A redirect carries no body, and its length must say so, or a client would wait for bytes
      // on the open connection.
      EXPECT_EQ(reply->contentLength, 0u);
    }
    if (c.status == 200) {
      EXPECT_EQ(reply->body, c.location) << c.target;
    }
    // Never a range on a redirect or an error.
    const std::optional<HttpReply> ranged = Raw(std::string("GET ") + c.target + " HTTP/1.1", "Range: bytes=0-0\r\n");
    // The same target again with a one-byte range: a 200 must turn into 206, while 302 and 404
    // must stay as they are.
    EXPECT_EQ(ranged->status, c.status == 200 ? 206 : c.status) << c.target;
  }

  // A default page with blanks and Chinese is sent percent-encoded.
  ASSERT_EQ(server_->Start(course_.course.string(), "名字 有空格.html"), 0);
  // Raw still connects to port_, which is not read again after the second Start, so the restarted
  // server must come back on the same port.
  EXPECT_EQ(Raw("GET / HTTP/1.1")->Field("location"), "/%E5%90%8D%E5%AD%97%20%E6%9C%89%E7%A9%BA%E6%A0%BC.html");
}

TEST_F(Requests, MetafilesAndTheMediaList) {
  const std::string root = course_.course.string();
  // The metafiles hold the media file's path on disk instead of its bytes. The extension is
  // matched by case: v.wmv gives the ASX text, while V.WMV is sent as a plain file. A name that
  // merely ends in media.xml, such as mymedia.xml, is rewritten too.
  struct Case {
    const char* target;
    const char* type;
    std::string body;
  } cases[] = {
      {"/v.wmv", "video/x-ms-asx",
       "<ASX version=\"3.0\">\r\n<ENTRY>\r\n<REF HREF=\"" + root + "/v.wmv\"/>\r\n</ENTRY>\r\n</ASX>"},
      {"/V.WMV", "video/x-ms-wmv", "upper-case wmv bytes"},
      {"/a.rm", "audio/x-pn-realaudio", "File://" + root + "/a.rm"},
      {"/b.rmvb", "audio/x-pn-realaudio", "File://" + root + "/b.rmvb"},
      {"/001/data/media.xml", "text/xml", kMediaXmlRewritten},
      {"/001/data/mymedia.xml", "text/xml", kMediaXmlRewritten},
  };
  for (const Case& c : cases) {
    // Each target is asked for with and without a range. Generated text has to ignore the range
    // and come whole with 200, since the offsets of the file on disk do not apply to it.
    for (const char* range : {"", "Range: bytes=0-3\r\n"}) {
      const std::optional<HttpReply> reply = Raw(std::string("GET ") + c.target + " HTTP/1.1", range);
      ASSERT_TRUE(reply) << c.target;
      const bool plainFile = std::string(c.target) == "/V.WMV";
      if (plainFile && *range) {
        EXPECT_EQ(reply->status, 206);
        // Bytes 0 to 3, both included, of "upper-case wmv bytes".
        EXPECT_EQ(reply->body, "uppe");
        continue;
      }
      EXPECT_EQ(reply->status, 200) << c.target << range;
      EXPECT_EQ(reply->Field("content-type"), c.type) << c.target;
      EXPECT_EQ(reply->Field("content-range"), "<none>") << c.target;
      EXPECT_EQ(reply->body, c.body) << c.target;
      EXPECT_EQ(reply->contentLength, c.body.size()) << c.target;
      // The announced length must be that of the generated text, not the size of the file on disk.
      const std::optional<HttpReply> head = Raw(std::string("HEAD ") + c.target + " HTTP/1.1", range);
      EXPECT_EQ(head->contentLength, c.body.size()) << c.target;
    }
  }
  // A media list over the rewrite limit goes as it is, ranges and all.
  const std::optional<HttpReply> big = Raw("GET /big-media.xml HTTP/1.1", "Range: bytes=-20\r\n");
  EXPECT_EQ(big->status, 206);
  // The last 20 bytes equal those of the source list, so nothing at the end was rewritten.
  EXPECT_EQ(big->body, std::string(kMediaXml).substr(std::string(kMediaXml).size() - 20));
}

// One long local name and a thousand remote elements would make a reply a thousand times the
// file: it is refused with an error page, and the server goes on serving.
TEST_F(Requests, AnAmplifyingMediaListIsRefusedWithinItsBound) {
  // The file is about 88 KB. Putting the 65536-character name into each of the 1000 remote
  // elements would make a reply of over 65 million bytes.
  std::string list = "<LocalVideo-filename>" + std::string(64 * 1024, 'n') + "</LocalVideo-filename>";
  for (int i = 0; i < 1000; ++i) list += "<RemoteVideo-filename/>";
  // Written while the server is already running, so the list has to be read when it is requested.
  CourseFixture::Write(course_.course / "001/data/media.xml", list);
  const std::optional<HttpReply> reply = Raw("GET /001/data/media.xml HTTP/1.1");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 500);
  EXPECT_LT(reply->body.size(), list.size());
  // A new request must succeed, which shows that the refusal ended one reply and not the server.
  const std::optional<HttpReply> after = Raw("GET /001/index.html HTTP/1.1");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
  EXPECT_EQ(after->body, "<html>chapter one</html>");
}

TEST_F(Requests, ReachableOnLoopbackOnly) {
  platform::Socket other;
  EXPECT_FALSE(other.Connect("127.0.0.2", static_cast<std::uint16_t>(port_), 2000));
  EXPECT_EQ(other.LastError(), ECONNREFUSED);
}

}  // namespace
}  // namespace coursetest
