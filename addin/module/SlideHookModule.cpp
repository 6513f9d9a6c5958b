// SlideHook.so / SlideHookTutor.so: the add-in inside the office. The office starts its job at
// its own start (the extension's Jobs.xcu); the job connects the show logic to the office and
// its end disconnects it. DllRegisterServer / DllUnregisterServer install and remove it.
#include <glog/logging.h>

#include <memory>
#include <mutex>

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XTerminateListener.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/task/XJob.hpp>
#include <cppuhelper/implbase1.hxx>
#include <cppuhelper/implbase2.hxx>
#include <cppuhelper/implementationentry.hxx>
#include <cppuhelper/supportsservice.hxx>
#include <rtl/process.h>

#include "AddinIdentity.h"
#include "AddinInstall.h"
#include "ImpressShow.h"
#include "SlideShowSink.h"
#include "SlideTexts.h"
#include "TextSender.h"
#include "platform/folders.h"
#include "platform/logging.h"
#include "platform/named_lock.h"
#include "platform/shared_library.h"
#include "slidelink/SlideShareMemory.h"

using namespace css;
using rtl::OUString;

#define SLIDEHOOK_EXPORT extern "C" __attribute__((visibility("default")))

namespace slidehook {
namespace {

#ifdef SLIDEHOOK_TUTOR
constexpr const AddinIdentity& kAddin = kSlideHookTutor;
#else
constexpr const AddinIdentity& kAddin = kSlideHook;
#endif

constexpr std::int32_t kOk = 0;
constexpr std::int32_t kFailed = static_cast<std::int32_t>(0x80004005);  // E_FAIL

// The block writer's lock, one per office process (its process id from the UNO run-time).
std::string WriterLockName() {
  sal_uInt8 id[16];
  rtl_getGlobalProcessId(id);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "slidehook-writer-";
  for (sal_uInt8 byte : id) {
    name += kHex[byte >> 4];
    name += kHex[byte & 15];
  }
  return name;
}

// Everything the add-in holds while connected; made by the job, ended with the office.
class Connection {
 public:
  explicit Connection(const uno::Reference<uno::XComponentContext>& context)
      : sender_(BusSend(kAddin.receiver)),
        writer_(WriterLockName()),
        sink_(platform::TempFolder() + "slidehook/", sender_, link_) {
    // Both add-ins (or two copies of one) may run in one office: one show must fill one slot,
    // so only the first of them writes the block.
    if (!writer_.TryLock())
      LOG(INFO) << "another add-in of this office writes the slide link; only the texts go out";
    else if (!link_.Open())
      LOG(WARNING) << "the slide link is not open; only the texts go out";
    shows_ = std::make_unique<ImpressShows>(context, sink_);
  }

 private:
  TextSender sender_;
  platform::NamedLock writer_;  // held for the office's life by the block's one writer
  slidelink::CSlideShareMemory link_;
  SlideShowSink sink_;
  std::unique_ptr<ImpressShows> shows_;
};

std::mutex connectionMutex;
std::unique_ptr<Connection> connection;

// Two of our add-ins may share one office: the first one sets logging up.
void StartLogging() {
  if (google::IsGoogleLoggingInitialized()) return;
  platform::InitLogging({"SlideHook", "log/SlideHookLog"});
}

void Disconnect() {
  std::lock_guard lock(connectionMutex);
  if (!connection) return;
  LOG(INFO) << "CConnect::OnDisconnection";
  connection.reset();
}

class TerminateListener : public cppu::WeakImplHelper1<frame::XTerminateListener> {
 public:
  void SAL_CALL queryTermination(const lang::EventObject&) override {}
  void SAL_CALL notifyTermination(const lang::EventObject&) override { Disconnect(); }
  void SAL_CALL disposing(const lang::EventObject&) override {}
};

void Connect(const uno::Reference<uno::XComponentContext>& context) {
  StartLogging();
  LOG(INFO) << "CConnect::OnConnection start";
  std::lock_guard lock(connectionMutex);
  if (connection) return;
  connection = std::make_unique<Connection>(context);
  frame::Desktop::create(context)->addTerminateListener(new TerminateListener());
}

uno::Sequence<OUString> SAL_CALL JobServices() {
  const OUString job("com.sun.star.task.Job");
  return uno::Sequence<OUString>(&job, 1);
}

class Job : public cppu::WeakImplHelper2<task::XJob, lang::XServiceInfo> {
 public:
  explicit Job(uno::Reference<uno::XComponentContext> context) : context_(std::move(context)) {}

  uno::Any SAL_CALL execute(const uno::Sequence<beans::NamedValue>&) override {
    // Nothing of ours may reach the office as an exception.
    try {
      Connect(context_);
    } catch (const uno::Exception& e) {
      LOG(ERROR) << "connecting failed: " << e.Message;
    } catch (const std::exception& e) {
      LOG(ERROR) << "connecting failed: " << e.what();
    } catch (...) {
      LOG(ERROR) << "connecting failed";
    }
    return {};
  }

  OUString SAL_CALL getImplementationName() override {
    return OUString::createFromAscii(kAddin.implementation);
  }
  sal_Bool SAL_CALL supportsService(const OUString& name) override {
    return cppu::supportsService(this, name);
  }
  uno::Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return JobServices(); }

 private:
  uno::Reference<uno::XComponentContext> context_;
};

uno::Reference<uno::XInterface> SAL_CALL CreateJob(
    const uno::Reference<uno::XComponentContext>& context) {
  return static_cast<cppu::OWeakObject*>(new Job(context));
}

OUString SAL_CALL JobName() { return OUString::createFromAscii(kAddin.implementation); }


const cppu::ImplementationEntry kEntries[] = {
    {CreateJob, JobName, JobServices, cppu::createSingleComponentFactory, nullptr, 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

std::string OwnPath() {
  return platform::ModulePathOf(reinterpret_cast<const void*>(&OwnPath));
}

}  // namespace
}  // namespace slidehook

SLIDEHOOK_EXPORT void* component_getFactory(const char* implementation, void* serviceManager,
                                            void* registryKey) {
  return cppu::component_getFactoryHelper(implementation, serviceManager, registryKey,
                                          slidehook::kEntries);
}

SLIDEHOOK_EXPORT int32_t DllRegisterServer() {
  return slidehook::RegisterAddin(slidehook::kAddin, slidehook::OwnPath()) ? slidehook::kOk
                                                                           : slidehook::kFailed;
}

SLIDEHOOK_EXPORT int32_t DllUnregisterServer() {
  return slidehook::UnregisterAddin(slidehook::kAddin) ? slidehook::kOk : slidehook::kFailed;
}
