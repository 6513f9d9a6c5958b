/*
 * Watches the slide shows run from an office's Impress documents and reports them to a sink as
 * begin, next slide and end. A listener at the global event broadcaster leads to Follow for
 * presentation documents. A thread prompts Check every 200 ms to compare what runs with the shows
 * already known, which leads to Begin or End, and a listener at the show's controller leads to
 * NextSlide. These steps go through Defer to the office's main thread, where they use the two maps
 * without a lock; the mutex guards only the stop flags. The destructor stops the watch first, then
 * ends the open shows, then takes the listeners away.
 */
#include "ImpressShow.h"

#include <glog/logging.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <com/sun/star/awt/AsyncCallback.hpp>
#include <com/sun/star/awt/SystemDependentXWindow.hpp>
#include <com/sun/star/awt/XCallback.hpp>
#include <com/sun/star/awt/XSystemDependentWindowPeer.hpp>
#include <com/sun/star/awt/XWindow2.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/document/XDocumentEventBroadcaster.hpp>
#include <com/sun/star/document/XDocumentEventListener.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XShapeDescriptor.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/frame/XController2.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel2.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/frame/theGlobalEventBroadcaster.hpp>
#include <com/sun/star/lang/SystemDependent.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/presentation/XPresentation2.hpp>
#include <com/sun/star/presentation/XPresentationSupplier.hpp>
#include <com/sun/star/presentation/XSlideShowController.hpp>
#include <com/sun/star/presentation/XSlideShowListener.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <cppuhelper/implbase1.hxx>
#include <cppuhelper/implbase2.hxx>
#include <rtl/process.h>

#include "office/OfficeProcess.h"
#include "office/PageExport.h"
#include "office/UnoValues.h"
#include "platform/thread.h"

using namespace css;
using rtl::OUString;

namespace slidehook {
namespace {

// Draw page sizes come in hundredths of a millimetre; an inch is 25.4 mm, so 2540 of them.
constexpr int kHundredthMmPerInch = 2540;
// How long the stop waits for the show watch to leave a call into the office.
constexpr std::chrono::milliseconds kWatchEndWait{2000};
// The view a full-screen show runs in.
constexpr char kPresentationView[] = "FullScreenPresentation";

// Holds the page itself and not its number, so the index, title and picture are those at the time
// of the call.
class ImpressSlide : public ShowSlide {
 public:
  ImpressSlide(uno::Reference<uno::XComponentContext> context,
               uno::Reference<drawing::XDrawPage> page)
      : context_(std::move(context)), page_(std::move(page)) {}

  // Counts from 1, unlike the controller's getCurrentSlideIndex, which counts from 0. The result
  // stays 0 if the property holds no number that fits.
  int Index() override {
    sal_Int16 number = 0;
    uno::Reference<beans::XPropertySet>(page_, uno::UNO_QUERY_THROW)->getPropertyValue("Number") >>=
        number;
    return number;
  }

  // The shape type is marked deprecated, but the title shape tells itself only by it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  std::string Title() override {
    // The first title shape in the page's order decides, even when its text is empty; a page
    // without one gives an empty title.
    for (sal_Int32 i = 0, n = page_->getCount(); i < n; ++i) {
      uno::Reference<drawing::XShapeDescriptor> shape(page_->getByIndex(i), uno::UNO_QUERY);
      if (shape.is() && shape->getShapeType() == "com.sun.star.presentation.TitleTextShape") {
        uno::Reference<text::XTextRange> text(shape, uno::UNO_QUERY);
        return text.is() ? office::FromOu(text->getString()) : std::string();
      }
    }
    return {};
  }
#pragma GCC diagnostic pop

  bool Export(const std::string& path, int width, int height) override {
    std::string error;
    // The export's own error text goes no further than the log; the caller learns only that it
    // failed.
    if (office::ExportPageToPicture(context_, page_, path, width, height, &error)) return true;
    LOG(WARNING) << error;
    return false;
  }

 private:
  uno::Reference<uno::XComponentContext> context_;
  uno::Reference<drawing::XDrawPage> page_;
};

// The names are read once, in the constructor, and the name getters answer from those copies. That
// is what lets an end be announced when the document can no longer be asked. SlideSize is the
// exception: it asks the model on each call and can throw.
class ImpressPresentation : public ShowPresentation {
 public:
  explicit ImpressPresentation(uno::Reference<frame::XModel> model) : model_(std::move(model)) {
    const std::string path = office::PathOfFileUrl(office::FromOu(model_->getURL()));
    const std::size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos) {
      // Never saved: no folder, the title as its name.
      uno::Reference<frame::XTitle> title(model_, uno::UNO_QUERY);
      name_ = title.is() ? office::FromOu(title->getTitle()) : std::string();
      fullName_ = name_;
    } else {
      // For /talks/week1/one.odp the folder is /talks/week1, without a closing slash, and the name
      // is one.odp. A file directly under the root gets an empty folder.
      folder_ = path.substr(0, slash);
      name_ = path.substr(slash + 1);
      fullName_ = path;
    }
  }
  std::string FullName() override { return fullName_; }
  std::string Path() override { return folder_; }
  std::string Name() override { return name_; }
  PageSize SlideSize() override {
    uno::Reference<drawing::XDrawPagesSupplier> pages(model_, uno::UNO_QUERY_THROW);
    // The first page's size stands for the whole presentation.
    uno::Reference<beans::XPropertySet> page(pages->getDrawPages()->getByIndex(0),
                                             uno::UNO_QUERY_THROW);
    sal_Int32 width = 0, height = 0;
    page->getPropertyValue("Width") >>= width;
    page->getPropertyValue("Height") >>= height;
    // Gives points, 72 to the inch, with the fraction cut off: a page of 28000 by 21000 becomes
    // 793 by 595. The product is formed in 64 bits because 72 times a large 32-bit width could
    // overflow.
    return {static_cast<int>(static_cast<long long>(width) * 72 / kHundredthMmPerInch),
            static_cast<int>(static_cast<long long>(height) * 72 / kHundredthMmPerInch)};
  }

 private:
  uno::Reference<frame::XModel> model_;
  std::string fullName_, folder_, name_;
};

// The X11 id of the show's window. A full-screen show gets a frame of its own for the model,
// whose controller is the presentation view; its container window is the one on screen. A show
// not yet shown (or in a window) has none: 0.
std::int32_t ShowWindowId(const uno::Reference<frame::XModel>& model) {
  uno::Reference<frame::XModel2> views(model, uno::UNO_QUERY);
  if (!views.is()) return 0;
  // rtl_getGlobalProcessId writes 16 bytes, so the sequence must have that length before its array
  // is handed over. The peer wants the id to know which process asks for the handle.
  uno::Sequence<sal_Int8> process(16);
  rtl_getGlobalProcessId(reinterpret_cast<sal_uInt8*>(process.getArray()));
  std::string seen;  // the views there are, for the log
  uno::Reference<container::XEnumeration> controllers = views->getControllers();
  while (controllers.is() && controllers->hasMoreElements()) {
    uno::Reference<frame::XController2> controller(controllers->nextElement(), uno::UNO_QUERY);
    if (!controller.is()) continue;
    // Noted before the view is tested, so that the warning at the end also names the views that
    // were passed over.
    seen += " " + office::FromOu(controller->getViewControllerName());
    if (controller->getViewControllerName() != kPresentationView) continue;
    uno::Reference<frame::XFrame> frame = controller->getFrame();
    if (!frame.is()) continue;
    uno::Reference<awt::XWindow2> window(frame->getContainerWindow(), uno::UNO_QUERY);
    uno::Reference<awt::XSystemDependentWindowPeer> peer(window, uno::UNO_QUERY);
    // A presentation view whose window is not visible yet counts as none, so a call made too early
    // gets 0 and a later one can succeed.
    if (!window.is() || !peer.is() || !window->isVisible()) continue;
    awt::SystemDependentXWindow handle;
    if (peer->getWindowHandle(process, lang::SystemDependent::SYSTEM_XWINDOW) >>= handle) {
      // The handle is a 64-bit field, but X11 ids use at most 29 bits, so the narrowing loses
      // nothing.
      return static_cast<std::int32_t>(handle.WindowHandle);
    }
  }
  LOG(WARNING) << "no shown presentation view; views:" << seen;
  return 0;
}

// A live view of one show: full-screen state, window and slide are asked for at each call.
// Presentation() also builds a new object each time, with the document's names as they are then,
// unlike the one that Show keeps from the begin.
class ImpressWindow : public ShowWindow {
 public:
  ImpressWindow(uno::Reference<uno::XComponentContext> context, uno::Reference<frame::XModel> model,
                uno::Reference<presentation::XSlideShowController> controller)
      : context_(std::move(context)),
        model_(std::move(model)),
        controller_(std::move(controller)) {}
  std::shared_ptr<ShowPresentation> Presentation() override {
    return std::make_shared<ImpressPresentation>(model_);
  }
  bool IsFullScreen() override { return controller_->isFullScreen(); }
  // Looked up each time: the show's window comes up after the show's begin.
  std::int32_t WindowId() override { return ShowWindowId(model_); }
  std::shared_ptr<ShowSlide> CurrentSlide() override {
    uno::Reference<drawing::XDrawPage> page = controller_->getCurrentSlide();
    // The controller may have no current slide, so callers must expect a null pointer.
    if (!page.is()) return nullptr;
    return std::make_shared<ImpressSlide>(context_, page);
  }

 private:
  uno::Reference<uno::XComponentContext> context_;
  uno::Reference<frame::XModel> model_;
  uno::Reference<presentation::XSlideShowController> controller_;
};

// Runs `fn` on the office's main thread once the current call has returned.
class Deferred : public cppu::WeakImplHelper1<awt::XCallback> {
 public:
  explicit Deferred(std::function<void()> fn) : fn_(std::move(fn)) {}
  void SAL_CALL notify(const uno::Any&) override {
    try {
      fn_();
    } catch (...) {
      // The code that deferred the step has already returned and cannot catch anything. The
      // exception therefore stops here: this step is lost, later ones still run.
      LOG(ERROR) << "a deferred slide-show step failed";
    }
  }

 private:
  std::function<void()> fn_;
};

}  // namespace

// Must be owned by a shared_ptr, since Defer and the listeners take weak_from_this(). The
// listeners hold it weakly because the state holds them: strong references both ways would keep
// the two alive for good.
struct ImpressShows::State : std::enable_shared_from_this<ImpressShows::State> {
  uno::Reference<uno::XComponentContext> context;
  // Not owned: the sink has to outlive the ImpressShows that was given it.
  SlideShowSink* sink = nullptr;
  uno::Reference<document::XDocumentEventListener> globalListener;
  struct Show {
    // The sink gets this object as a bare pointer, which is good only until End or EndAll drops
    // the entry.
    std::shared_ptr<ImpressWindow> window;
    std::shared_ptr<ImpressPresentation> presentation;  // as it began: its slot's name
    uno::Reference<presentation::XSlideShowController> controller;
    uno::Reference<presentation::XSlideShowListener> listener;
    int announced = -1;  // the slide announced at begin, not to be announced twice
  };
  // Both maps use the document's XInterface as key, because UNO defines an object's identity by
  // that interface; other interfaces of one object may have different pointers.
  std::map<uno::Reference<uno::XInterface>, uno::Reference<document::XDocumentEventListener>>
      followed;  // models and their listeners
  std::map<uno::Reference<uno::XInterface>, Show> shows;
  // The office raises no show events at the document: shows are seen by a watch of each
  // followed presentation's isRunning on the office's thread, prompted every 200 ms.
  std::mutex watchMutex;
  // Serves both directions: the destructor wakes the watch with it, and the watch reports its end
  // to the destructor.
  std::condition_variable watchWake;
  bool stopping = false;    // under watchMutex
  bool watchEnded = false;  // under watchMutex
  std::thread watcher;      // "show-watch"

  void Watch();
  void Check();
  // Takes watchMutex, which is not recursive, so it must not be called with that mutex held.
  bool Stopping() {
    std::lock_guard lock(watchMutex);
    return stopping;
  }

  // Steps that come after the stop do nothing.
  void Defer(std::function<void()> fn) {
    // The queued step holds the state only weakly, so a waiting callback does not keep it alive.
    // Once it runs, `s` holds the state until fn returns.
    awt::AsyncCallback::create(context)->addCallback(
        new Deferred([weak = weak_from_this(), fn = std::move(fn)] {
          if (auto s = weak.lock(); s && !s->Stopping()) fn();
        }),
        uno::Any());
  }
  void EndAll();
  void Follow(const uno::Reference<uno::XInterface>& source);
  void Begin(const uno::Reference<frame::XModel>& model);
  void NextSlide(const uno::Reference<uno::XInterface>& key);
  void End(const uno::Reference<frame::XModel>& model);
};

namespace {

using StateRef = std::weak_ptr<ImpressShows::State>;

class SlideListener : public cppu::WeakImplHelper1<presentation::XSlideShowListener> {
 public:
  SlideListener(StateRef state, uno::Reference<uno::XInterface> key)
      : state_(std::move(state)), key_(std::move(key)) {}
  void SAL_CALL slideTransitionStarted() override {
    // Exports wait until the show has finished this call.
    if (auto state = state_.lock()) {
      // Passes the key and not the Show, because the show may end before the step runs; NextSlide
      // then finds no entry and does nothing.
      state->Defer([weak = state_, key = key_] {
        if (auto s = weak.lock()) s->NextSlide(key);
      });
    }
  }
  // The interface makes these calls pure virtual, so each needs a body; only the start of a
  // transition matters here.
  void SAL_CALL paused() override {}
  void SAL_CALL resumed() override {}
  void SAL_CALL slideTransitionEnded() override {}
  void SAL_CALL slideAnimationsEnded() override {}
  void SAL_CALL slideEnded(sal_Bool) override {}
  void SAL_CALL hyperLinkClicked(const OUString&) override {}
  void SAL_CALL beginEvent(const uno::Reference<animations::XAnimationNode>&) override {}
  void SAL_CALL endEvent(const uno::Reference<animations::XAnimationNode>&) override {}
  void SAL_CALL repeat(const uno::Reference<animations::XAnimationNode>&, sal_Int32) override {}
  void SAL_CALL disposing(const lang::EventObject&) override {}

 private:
  StateRef state_;
  uno::Reference<uno::XInterface> key_;
};

// The document's own events: its going away.
class DocumentListener : public cppu::WeakImplHelper1<document::XDocumentEventListener> {
 public:
  explicit DocumentListener(StateRef state) : state_(std::move(state)) {}
  void SAL_CALL documentEventOccured(const document::DocumentEvent& event) override {
    auto state = state_.lock();
    if (!state) return;
    try {
      uno::Reference<frame::XModel> model(event.Source, uno::UNO_QUERY);
      if (!model.is()) return;
      if (event.EventName != "OnUnload") return;
      // The step captures the model by a strong reference, so the object still exists when the
      // step runs, although its document is being unloaded.
      state->Defer([weak = state_, model] {
        if (auto s = weak.lock()) {
          const uno::Reference<uno::XInterface> key(model, uno::UNO_QUERY);
          // The show has to end before the key leaves `followed`: Check looks only at followed
          // documents and would not notice its end afterwards.
          if (s->shows.count(key)) s->End(model);
          s->followed.erase(key);
        }
      });
    } catch (const uno::Exception& e) {
      LOG(ERROR) << "document event " << event.EventName << ": " << e.Message;
    }
  }
  void SAL_CALL disposing(const lang::EventObject&) override {}

 private:
  StateRef state_;
};

// Every document the office opens or makes: Impress ones are followed.
class GlobalListener : public cppu::WeakImplHelper1<document::XDocumentEventListener> {
 public:
  explicit GlobalListener(StateRef state) : state_(std::move(state)) {}
  void SAL_CALL documentEventOccured(const document::DocumentEvent& event) override {
    auto state = state_.lock();
    if (!state) return;
    // One document can raise several of these; Follow acts on the first and ignores the repeats.
    if (event.EventName == "OnLoad" || event.EventName == "OnNew" ||
        event.EventName == "OnViewCreated") {
      // Events come on whichever thread loaded the document; the maps live on the office's.
      state->Defer([weak = state_, source = event.Source] {
        if (auto s = weak.lock()) s->Follow(source);
      });
    }
  }
  void SAL_CALL disposing(const lang::EventObject&) override {}

 private:
  StateRef state_;
};

}  // namespace

void ImpressShows::State::Follow(const uno::Reference<uno::XInterface>& source) {
  uno::Reference<lang::XServiceInfo> info(source, uno::UNO_QUERY);
  if (!info.is() || !info->supportsService("com.sun.star.presentation.PresentationDocument")) return;
  uno::Reference<uno::XInterface> key(source, uno::UNO_QUERY);
  // A second listener at the same document would handle each of its events twice, and the map
  // could keep only one of them for removal.
  if (followed.count(key)) return;
  uno::Reference<document::XDocumentEventBroadcaster> broadcaster(source, uno::UNO_QUERY_THROW);
  uno::Reference<document::XDocumentEventListener> listener(
      new DocumentListener(weak_from_this()));
  broadcaster->addDocumentEventListener(listener);
  // Kept because the destructor must hand the broadcaster this same listener to remove it.
  followed[key] = listener;
  LOG(INFO) << "following a presentation";
}

void ImpressShows::State::Begin(const uno::Reference<frame::XModel>& model) {
  uno::Reference<presentation::XPresentationSupplier> supplier(model, uno::UNO_QUERY_THROW);
  uno::Reference<presentation::XPresentation2> show(supplier->getPresentation(),
                                                    uno::UNO_QUERY_THROW);
  uno::Reference<presentation::XSlideShowController> controller = show->getController();
  // No entry has been made yet, so the show stays unknown and the next Check tries again.
  if (!controller.is()) {
    LOG(WARNING) << "a show began without a controller";
    return;
  }
  uno::Reference<uno::XInterface> key(model, uno::UNO_QUERY);
  // The entry exists from here on, so Check counts the show as known and does not begin it twice.
  // A map's references stay valid while other shows are added.
  Show& entry = shows[key];
  entry.controller = controller;
  entry.presentation = std::make_shared<ImpressPresentation>(model);
  entry.window = std::make_shared<ImpressWindow>(context, model, controller);
  // The begin goes out before the slide listener is attached, so the sink hears of the show before
  // any of its slides.
  sink->OnBegin(entry.window.get());
  entry.listener = new SlideListener(weak_from_this(), key);
  controller->addSlideShowListener(entry.listener);
  // A slide already on show before the listener came would go unannounced.
  entry.announced = controller->getCurrentSlideIndex();
  // A negative index means no slide is up yet; the first transition then announces it. With slide
  // 0 already up, it is announced here, and `announced` stays 0 so that NextSlide can drop a late
  // event for the same slide.
  if (entry.announced >= 0) sink->OnNextSlide(entry.window.get());
}

void ImpressShows::State::NextSlide(const uno::Reference<uno::XInterface>& key) {
  auto found = shows.find(key);
  if (found == shows.end()) return;
  Show& show = found->second;
  // Reads the slide that is current when the step runs, which may be later than the one whose
  // transition queued it.
  const int index = show.controller->getCurrentSlideIndex();
  if (show.announced >= 0) {
    const bool same = index == show.announced;
    // Cleared after a single comparison. With a begin at slide 0, a first event for 0 is dropped,
    // but a later return from 1 to 0 is announced.
    show.announced = -1;
    if (same) return;  // the slide the begin already announced
  }
  sink->OnNextSlide(show.window.get());
}

void ImpressShows::State::End(const uno::Reference<frame::XModel>& model) {
  uno::Reference<uno::XInterface> key(model, uno::UNO_QUERY);
  auto found = shows.find(key);
  // Both Check and the document's unload can lead here for the same show; the second finds no
  // entry, so the sink hears one end.
  if (found == shows.end()) return;
  try {
    found->second.controller->removeSlideShowListener(found->second.listener);
  } catch (const uno::Exception&) {
    // The show's controller is often gone already.
  }
  // Copied out because the erase destroys the entry, while the sink still needs the presentation.
  // By the time OnEnd runs, the show is no longer in the map.
  const std::shared_ptr<ImpressPresentation> presentation = found->second.presentation;
  shows.erase(found);
  sink->OnEnd(presentation.get());
}

// Shows still running when we stop (the office is ending): their slots are freed and their
// ends announced, from what their begin kept, without asking the office.
void ImpressShows::State::EndAll() {
  // The slide listeners are left at their controllers; whatever they still defer finds the state
  // stopped or gone.
  for (auto& [key, show] : shows) sink->OnEnd(show.presentation.get());
  shows.clear();
}

void ImpressShows::State::Watch() {
  std::unique_lock lock(watchMutex);
  // wait_for returns the predicate's value: false after 200 ms without a stop, which runs the
  // body, and true as soon as the stop is signalled, which ends the loop without waiting out the
  // interval.
  while (!watchWake.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopping; })) {
    // The office's call may wait for its main thread, which may be the one stopping us.
    lock.unlock();
    try {
      // Only queues the check; the maps are not touched on this thread. The bare `this` suffices
      // because Defer's wrapper holds a shared_ptr to the state while the step runs.
      Defer([this] { Check(); });
    } catch (const uno::Exception& e) {
      LOG(WARNING) << "show watch: " << e.Message;
    }
    lock.lock();
  }
  // Set with the mutex held, so the destructor cannot miss it between testing the flag and going
  // to sleep.
  watchEnded = true;
  watchWake.notify_all();
}

void ImpressShows::State::Check() {
  // Erasing from `followed` inside the loop would invalidate the iterator it stands on, so closed
  // documents are collected and removed afterwards.
  std::vector<uno::Reference<uno::XInterface>> gone;
  for (const auto& [key, listener] : followed) {
    uno::Reference<frame::XModel> model(key, uno::UNO_QUERY);
    try {
      uno::Reference<presentation::XPresentation2> show(
          uno::Reference<presentation::XPresentationSupplier>(model, uno::UNO_QUERY_THROW)
              ->getPresentation(),
          uno::UNO_QUERY_THROW);
      // A show counts as running only once it has a controller, which Begin needs; one that is
      // still starting is picked up at a later look.
      const bool running = show->isRunning() && show->getController().is();
      const bool known = shows.count(key) > 0;
      if (running && !known) Begin(model);
      if (!running && known) End(model);
    } catch (const lang::DisposedException&) {
      gone.push_back(key);  // closed before its unload reached us
    } catch (const uno::Exception& e) {
      // Other failures leave the document followed, so it is looked at again next time, and the
      // loop goes on to the remaining ones.
      LOG(WARNING) << "show watch: " << e.Message;
    }
  }
  for (const auto& key : gone) followed.erase(key);
}

ImpressShows::ImpressShows(uno::Reference<uno::XComponentContext> context, SlideShowSink& sink)
    : state_(std::make_shared<State>()) {
  // Context and sink must be set before the listener is added and the watch starts, since their
  // steps use both.
  state_->context = std::move(context);
  state_->sink = &sink;
  state_->globalListener = new GlobalListener(state_);
  frame::theGlobalEventBroadcaster::get(state_->context)
      ->addDocumentEventListener(state_->globalListener);
  // The watch keeps the state: it may outlive us, still in a call into the office.
  state_->watcher = platform::StartThread("show-watch", [state = state_] { state->Watch(); });
}

ImpressShows::~ImpressShows() {
  {
    std::unique_lock lock(state_->watchMutex);
    state_->stopping = true;
    state_->watchWake.notify_all();
    // The wait gives up the mutex while it sleeps; without that the watch could not take it again
    // to see the stop and report its end.
    if (state_->watchWake.wait_for(lock, kWatchEndWait, [this] { return state_->watchEnded; })) {
      lock.unlock();
      state_->watcher.join();
    } else {
      LOG(WARNING) << "the show watch is still in a call into the office; it ends on its own";
      // Joining could block for good if the watch's call is waiting for this very thread. The
      // thread must still be detached, because destroying a joinable std::thread ends the process.
      state_->watcher.detach();
    }
  }
  // Comes before the listeners are removed: it needs nothing from the office, whereas a removal
  // may throw and skip whatever follows in its block.
  state_->EndAll();
  try {
    frame::theGlobalEventBroadcaster::get(state_->context)
        ->removeDocumentEventListener(state_->globalListener);
    // The first failure ends the loop. Listeners left behind hold the state only weakly, and their
    // steps do nothing after the stop.
    for (auto& [model, listener] : state_->followed) {
      uno::Reference<document::XDocumentEventBroadcaster>(model, uno::UNO_QUERY_THROW)
          ->removeDocumentEventListener(listener);
    }
  } catch (const uno::Exception&) {
    // The office is going; its objects may be gone before us.
  }
}

}  // namespace slidehook
