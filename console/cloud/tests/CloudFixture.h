// The played cloud service and a client that talks to it.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/evp.h>

#include <memory>
#include <sstream>
#include <string>

#include "FakeCloud.h"
#include "FakeService.h"
#include "TavixYunApi.h"
#include "course/QZUtils.h"

inline std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
  std::string hex;
  // Two digits per byte keep leading zeros, so 0x0a becomes "0a" and the 16 bytes always give 32
  // characters.
  for (unsigned int i = 0; i < size; ++i) hex += FormatString("%02x", digest[i]);
  return hex;
}

inline const std::string kUser = "teacher";
// The script and the client both use this digest, so the played login matches without either
// holding the plain password.
inline const std::string kPasswordMd5 = Md5Hex("教师 password");

inline fakeservice::CloudScript Script() {
  fakeservice::CloudScript script;
  script.users[kUser] = kPasswordMd5;
  return script;
}

// An address where nothing listens.
inline std::string DeadAddress() {
  // Lives only until the return, so the address handed out is one whose service has just been
  // destroyed.
  fakeservice::FakeService gone;
  return gone.baseUrl();
}

class CloudFixture {
 public:
  // Members are initialised in declaration order, so service_ must stay declared before cloud_,
  // which refers to what PlayCloud returns.
  explicit CloudFixture(const fakeservice::CloudScript& script = Script(),
                        fakeservice::FakeService::Scheme scheme = fakeservice::FakeService::Scheme::Http)
      : script_(script), service_(scheme), cloud_(service_.PlayCloud(script)) {}

  // The prefixes, site code and signature secret come from the same script the cloud plays, so
  // both sides agree.
  CloudService Service() const {
    CloudService service;
    service.loginBase = service_.baseUrl() + script_.loginPrefix;
    service.apiBase = service_.baseUrl() + script_.apiPrefix;
    service.storageBase = service_.baseUrl() + script_.storagePrefix;
    service.probeAddress = service_.baseUrl();
    service.shareBase = "https://share.example";
    service.siteCode = script_.siteCode;
    service.signatureSecret = script_.signatureSecret;
    service.connectTimeout = std::chrono::milliseconds(5000);
    service.totalTimeout = std::chrono::milliseconds(60000);
    return service;
  }

  // A client logged in as the service's teacher.
  std::shared_ptr<TavixYunApi> LoggedIn() const {
    // Each call makes a new client. Login only returns the reply; the token must be read from it
    // and set before the client is handed on. The checks are EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    auto api = std::make_shared<TavixYunApi>(Service(), kUser, kPasswordMd5);
    int code = -1;
    const std::string body = api->login(code);
    EXPECT_EQ(code, 0) << body;
    Json::Value root;
    std::istringstream in(body);
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, nullptr));
    EXPECT_TRUE(api->setToken(root["token"].asString()));
    return api;
  }

  fakeservice::FakeService& service() { return service_; }
  fakeservice::FakeCloud& cloud() { return cloud_; }

 private:
  fakeservice::CloudScript script_;
  fakeservice::FakeService service_;
  fakeservice::FakeCloud& cloud_;
};
