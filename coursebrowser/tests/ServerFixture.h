// A server on a free port of 127.0.0.1 serving a fresh CourseFixture, recording its replies.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "CourseFixture.h"
#include "HttpTestClient.h"
#include "webserver/WebServer.h"

namespace coursetest {

class ServerTest : public ::testing::Test {
 protected:
  ~ServerTest() override { server_.reset(); }  // its threads call back into this fixture

  void StartServer(webserver::ServerLimits limits = {}, int threads = 2) {
    webserver::ServerOptions options;
    options.firstPort = 0;
    options.portRetries = 0;
    options.threads = threads;
    options.limits = limits;
    options.onReply = [this](const webserver::ReplyRecord& record) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back(record);
      }
      if (onReply_) onReply_(record);
    };
    server_ = std::make_unique<webserver::CourseWebServer>(std::move(options));
    ASSERT_EQ(server_->Start(course_.course.string(), "001/index.html"), 0);
    port_ = server_->Port();
    ASSERT_GT(port_, 0);
  }

  std::vector<webserver::ReplyRecord> Records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }

  std::string HostField() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }

  CourseFixture course_;
  // Called on the server's thread after each reply is recorded; set before StartServer.
  std::function<void(const webserver::ReplyRecord&)> onReply_;
  std::unique_ptr<webserver::CourseWebServer> server_;
  int port_ = -1;

 private:
  std::mutex mutex_;
  std::vector<webserver::ReplyRecord> records_;
};

}  // namespace coursetest
