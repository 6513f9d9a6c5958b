/*
 * Drives a headless office through UNO as the export's backend. CreateApplication takes the kept
 * office when the keeper lends it and otherwise calls StartOfficeApplication, which picks a
 * profile, starts the process and wraps it in an OfficeApplication. Open loads a document into an
 * OfficePresentation, whose calls count, measure and draw its pages. UNO exceptions from opening
 * and from those calls leave as BackendError, the type the export code can catch.
 */
#include "OfficeBackend.h"

#include <glog/logging.h>

#include <filesystem>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "OfficeKeeper.h"
#include "office/OfficeProcess.h"
#include "office/PageExport.h"
#include "office/UnoValues.h"
#include "platform/folders.h"
#include "platform/named_lock.h"

using namespace css;

namespace slideraster {
namespace {

constexpr char kProfileLock[] = "slideraster-profile";
// An inch is 25.4 mm, so 2540 hundredths, and 72 points: a width of 21000 gives 21000 * 72 / 2540
// = 595.27, cut to 595.
constexpr int kHundredthMmPerInch = 2540;

// UNO exceptions do not derive from std::exception, so unconverted they would pass the handlers in
// ExportSlides.
BackendError UnoError(const uno::Exception& e) {
  return BackendError(BackendError::Kind::kComponent, office::FromOu(e.Message));
}

class OfficePresentation : public SlidePresentation {
 public:
  OfficePresentation(uno::Reference<uno::XComponentContext> context,
                     uno::Reference<lang::XComponent> document)
      : context_(std::move(context)), document_(std::move(document)) {
    // Reads document_ because the parameter has been moved from. A document without draw pages
    // throws here, inside the try of Open.
    pages_ = uno::Reference<drawing::XDrawPagesSupplier>(document_, uno::UNO_QUERY_THROW)
                 ->getDrawPages();
  }

  int SlideCount() override {
    try {
      return pages_->getCount();
    } catch (const uno::Exception& e) {
      throw UnoError(e);
    }
  }

  // The page's 1/100 mm as points, truncated.
  SlideSize Size() override {
    try {
      // The first page's size serves for all slides. It must exist: ExportSlides asks for the size
      // only after counting at least one slide.
      uno::Reference<beans::XPropertySet> page(pages_->getByIndex(0), uno::UNO_QUERY_THROW);
      sal_Int32 width = 0, height = 0;
      page->getPropertyValue("Width") >>= width;
      page->getPropertyValue("Height") >>= height;
      // Widened before the multiplication, which would overflow 32 bits from 29826162 up.
      return {static_cast<int>(static_cast<long long>(width) * 72 / kHundredthMmPerInch),
              static_cast<int>(static_cast<long long>(height) * 72 / kHundredthMmPerInch)};
    } catch (const uno::Exception& e) {
      throw UnoError(e);
    }
  }

  void Export(int number, const std::string& path, int width, int height) override {
    std::string error;
    try {
      uno::Reference<drawing::XDrawPage> page(pages_->getByIndex(number - 1),
                                              uno::UNO_QUERY_THROW);
      if (office::ExportPageToPicture(context_, page, path, width, height, &error)) return;
    } catch (const uno::Exception& e) {
      throw UnoError(e);
    }
    throw BackendError(BackendError::Kind::kOther, error);
  }

  void Close() override {
    try {
      // With true, whoever objects to the close takes over the duty of closing the document.
      uno::Reference<util::XCloseable>(document_, uno::UNO_QUERY_THROW)->close(true);
    } catch (const uno::Exception& e) {
      throw UnoError(e);
    }
  }

 private:
  uno::Reference<uno::XComponentContext> context_;
  uno::Reference<lang::XComponent> document_;
  uno::Reference<drawing::XDrawPages> pages_;
};

class OfficeApplication : public SlideApplication {
 public:
  OfficeApplication(std::unique_ptr<platform::NamedLock> profileLock, std::string temporaryProfile,
                    std::unique_ptr<office::OfficeProcess> office)
      : profileLock_(std::move(profileLock)),
        temporaryProfile_(std::move(temporaryProfile)),
        office_(std::move(office)) {}

  ~OfficeApplication() override {
    // The office must be gone before its profile folder is deleted. The shared profile's lock is a
    // member, so it is released after this body and thus after the office.
    office_.reset();
    // Empty when the office ran on the shared profile, which therefore stays. The error code keeps
    // file errors from throwing out of the destructor.
    if (!temporaryProfile_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(temporaryProfile_, ignored);
    }
  }

  std::unique_ptr<SlidePresentation> Open(const std::string& path) override {
    try {
      uno::Reference<frame::XComponentLoader> loader(office_->desktop(), uno::UNO_QUERY_THROW);
      uno::Reference<lang::XComponent> document = loader->loadComponentFromURL(
          office::ToOu(office::FileUrlOfPath(path)), "_blank", 0,
          office::Properties({{"Hidden", uno::Any(true)}, {"ReadOnly", uno::Any(true)}}));
      if (!document.is()) return nullptr;
      return std::make_unique<OfficePresentation>(office_->context(), document);
    } catch (const uno::Exception& e) {
      throw UnoError(e);
    }
  }

  bool Running() override { return office_->running(); }
  void Quit() override { office_->Quit(); }

 private:
  std::unique_ptr<platform::NamedLock> profileLock_;  // held while the office uses the profile
  std::string temporaryProfile_;
  std::unique_ptr<office::OfficeProcess> office_;
};

// An office of our own on the shared profile, or on a temporary one while another export
// holds that. It ends with the thread that uses it, so a killed program leaves no office.
std::unique_ptr<SlideApplication> StartOfficeApplication() {
  const std::string data = platform::UserDataFolder();
  if (data.empty()) throw BackendError(BackendError::Kind::kFile, "no per-user data folder");
  auto lock = std::make_unique<platform::NamedLock>(kProfileLock);
  office::OfficeOptions options;
  // Ties the office to the calling thread, so this function must run on one that outlasts the
  // office's use: the thread running ExportWorker, or the keeper's.
  options.endsWithStartingThread = true;
  std::string temporary;
  // From here on either lock or temporary is set, not both; OfficeApplication deletes a profile
  // folder only when temporary is not empty.
  if (lock->TryLock()) {
    options.profileFolder = data + "slideraster/office-profile";
  } else {
    lock.reset();
    temporary = platform::MakeUniqueFolder(platform::SystemTempFolder(), "slideraster-profile-");
    if (temporary.empty()) throw BackendError(BackendError::Kind::kFile, "no temporary profile");
    options.profileFolder = temporary;
    LOG(INFO) << "slide export: the profile is in use; a temporary one at " << temporary;
  }
  office::StartError error;
  std::unique_ptr<office::OfficeProcess> office = office::OfficeProcess::Start(options, &error);
  if (!office) {
    std::error_code ignored;
    // No OfficeApplication exists yet that would delete the folder.
    if (!temporary.empty()) std::filesystem::remove_all(temporary, ignored);
    // A throw makes ExportWorker show a message, while null gives only the failure code: kNoOffice
    // throws kFile, kNoAnswer returns null.
    switch (error.kind) {
      case office::StartError::Kind::kNoProfile:
      case office::StartError::Kind::kNoOffice:
        throw BackendError(BackendError::Kind::kFile, error.text);
      case office::StartError::Kind::kRunTime:
        throw BackendError(BackendError::Kind::kComponent, error.text);
      case office::StartError::Kind::kNone:
      case office::StartError::Kind::kNoAnswer:
        break;
    }
    LOG(ERROR) << "slide export: " << error.text;
    return nullptr;
  }
  return std::make_unique<OfficeApplication>(std::move(lock), temporary, std::move(office));
}

// Lives as long as the process: its thread holds the kept office to the very end.
OfficeKeeper& KeptOffice() {
  // The object behind a static pointer gets no destructor at exit, so nothing waits there to join
  // the keeper's thread.
  static OfficeKeeper* keeper = new OfficeKeeper([] { return StartOfficeApplication(); });
  return *keeper;
}

class OfficeBackend : public SlideBackend {
 public:
  std::unique_ptr<SlideApplication> CreateApplication() override {
    // Null means that no office is kept, that it is lent already or that it could not be had; the
    // export then starts its own. An error from starting the kept office passes through without a
    // second attempt.
    if (std::unique_ptr<SlideApplication> kept = KeptOffice().Lend()) return kept;
    return StartOfficeApplication();
  }
};

}  // namespace

std::unique_ptr<SlideBackend> MakeOfficeBackend() { return std::make_unique<OfficeBackend>(); }

void KeepOffice() { KeptOffice().Keep(); }

void EndKeptOffice() { KeptOffice().End(); }

}  // namespace slideraster
