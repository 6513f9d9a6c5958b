// The TLS fake service the updater's tests download from, trusted through "http.ca_file", and a
// plain one beside it for addresses and redirects that must be refused.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "FakeService.h"
#include "platform/folders.h"
#include "platform/settings.h"

class TrustedServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tls_.running());
    ASSERT_TRUE(plain_.running());
    const std::string ca = platform::SystemTempFolder() + "/updater-test-ca.pem";
    ASSERT_TRUE(tls_.WriteCertificate(ca));
    platform::Settings::Instance().Set("http.ca_file", ca);
  }
  void TearDown() override { platform::Settings::Instance().Set("http.ca_file", ""); }

  // A package body in which every byte value occurs, so a lost or changed byte shows.
  static std::string Body(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return body;
  }

  fakeservice::FakeService tls_{fakeservice::FakeService::Scheme::HttpsSelfSigned};
  fakeservice::FakeService plain_;
};
