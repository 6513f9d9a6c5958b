// The upload task against the played cloud service: single files, failures, stops and the
// task's rules. The whole course is upload_course_test.cpp.
#include <gtest/gtest.h>

#include <map>

#include "UploadFixture.h"
#include "course/QZUtils.h"
#include "platform/text.h"

using fakeservice::Reply;

namespace {

// A scripted answer without extra headers or delay. The pass-through flag at the end of Reply
// stays unset, so this body is sent instead of the played cloud's own answer.
Reply Json(int status, const std::string& body) { return Reply{status, body, "application/json", {}, {}}; }

// A course of one video of two blocks.
fs::path SmallCourse(const fs::path& folder) {
  const fs::path course = folder / "small";
  // 524288 + 100 bytes make two parts, so a test can let the first part through and interfere with
  // the second.
  WriteFile(course / "a" / "video.mp4", Pattern(kUploadBlockSize + 100, 3));
  return course;
}

TEST(UploadTask, ASingleFileIsStoredUnderTheCourseNameAndSharedAsAFile) {
  UploadRun run;
  const fs::path clip = run.folder_ / "x" / "clip.mp4";
  // 700000 bytes are one full block and one of 175712, hence the two parts expected below.
  WriteFile(clip, Pattern(700000, 1));
  const UploadCompletion* end = run.Publish(clip);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->state, TS_DONE);
  const auto shares = run.fixture_.cloud().Shares();
  ASSERT_EQ(shares.size(), 1u);
  EXPECT_EQ(shares[0].form, "create");
  EXPECT_EQ(shares[0].basenames, "Course");
  EXPECT_EQ(shares[0].size, "700000") << "the file's own size";
  EXPECT_EQ(end->shareUrl, L"https://share.example/cloud/" + platform::FromUtf8(shares[0].id));
  EXPECT_EQ(run.AskedPaths(), std::vector<std::string>{"Course/clip.mp4"});
  EXPECT_EQ(run.fixture_.cloud().Parts().size(), 2u);

  // Again: the service knows the content, so no part is sent.
  const UploadCompletion* again = run.Publish(clip);
  // The run keeps its played cloud between the two calls, and the part list grows over both, so a
  // count still at 2 means the second upload sent none.
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->state, TS_DONE);
  EXPECT_EQ(run.fixture_.cloud().Parts().size(), 2u);
  EXPECT_TRUE(run.fixture_.cloud().Stored().back().instant);
  EXPECT_TRUE(run.fixture_.cloud().Violations().empty());
}

// Links are not the course's own files: none is uploaded, wherever it points.
TEST(UploadTask, ATrailingSlashGivesTheSameRemotePathsAndLinksAreLeftOut) {
  for (const std::string& tail : {std::string(), std::string("/")}) {
    SCOPED_TRACE(tail);
    UploadRun run;
    const fs::path course = SmallCourse(run.folder_);
    WriteFile(course / "b" / "notes.txt", "notes");
    WriteFile(run.folder_ / "private" / "secret.mp4", "not for the cloud");
    // One link to a file and one to a folder: a walk could skip the first and still descend into
    // the second, which would bring secret.mp4 in under Course/c.
    fs::create_symlink(run.folder_ / "private" / "secret.mp4", course / "b" / "linked.mp4");
    fs::create_directory_symlink(run.folder_ / "private", course / "c");
    // The tail is joined as text because the path operator / would add a slash even for an empty
    // tail, and both rounds would then test the same path.
    const UploadCompletion* end = run.Publish(course.string() + tail);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->state, TS_DONE);
    EXPECT_EQ(run.AskedPaths(), (std::vector<std::string>{"Course/a/video.mp4", "Course/b/notes.txt"}));
  }
}

TEST(UploadTask, AnEmptyCoursePostsNoProgressAndIsStillShared) {
  UploadRun run;
  const fs::path course = run.folder_ / "empty";
  // The course has a subfolder but no file, so there is nothing to report progress on, and the
  // share is made with size 0.
  fs::create_directories(course / "a");
  const UploadCompletion* end = run.Publish(course);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->state, TS_DONE);
  EXPECT_TRUE(run.inbox_.progress().empty());
  ASSERT_EQ(run.fixture_.cloud().Shares().size(), 1u);
  EXPECT_EQ(run.fixture_.cloud().Shares()[0].size, "0");
}

TEST(UploadTask, APathThatIsNeitherFolderNorFileFailsWithoutARequest) {
  UploadRun run;
  const UploadCompletion* end = run.Publish(run.folder_ / "gone");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->state, TS_FAILED);
  EXPECT_EQ(run.task_.state(), TS_FAILED);
  // Publish logs in before it starts the task, so that one request is expected; the path is
  // rejected before the task sends its own.
  EXPECT_EQ(run.fixture_.service().Requests().size(), 1u) << "the login only";
}

TEST(UploadTask, FailuresAreBoundedAndNeverStored) {
  // This ticket has no objectKey, and the next one has a number where the signature text belongs.
  // Both come with status 200, so only a check of the values can tell that they are unusable.
  const Reply noValues = Json(200, R"({"data":{"signature":"s","expires":"1","uploadId":"u"}})");
  const Reply wrongTypes =
      Json(200, R"({"data":{"signature":1,"expires":"1","uploadId":"u","objectKey":"k"}})");
  // The target is a path of its own. The case expects the same four attempts as a 500, so a
  // redirected part counts as failed.
  const Reply redirect{302, "", "text/plain", {{"Location", "/oss/upload/uploadPartObject2"}}, {}};
  // Each attempt at a file begins with an instant-upload request, so their number is the number of
  // attempts: 4 is the first try and three retries. A 400 is final after one attempt, while 404,
  // 5xx and unusable answers are retried. In the share cases the file is already stored when the
  // share fails, so the file is not tried again.
  const struct {
    const char* name;
    std::map<std::string, Reply> replies;
    std::size_t attempts;  // instant-upload requests
    std::wstring error;
    bool stored;
    bool usedUp;
  } cases[] = {
      {"parts always 500", {{"/oss/upload/uploadPartObject", Json(500, "{}")}}, 4, L"", false, true},
      {"a part redirected", {{"/oss/upload/uploadPartObject", redirect}}, 4, L"", false, true},
      {"completion 404", {{"/api/upload/completePartUpload", Json(404, "{}")}}, 4, L"", false, true},
      {"completion 503", {{"/api/upload/completePartUpload", Json(503, "{}")}}, 4, L"", false, true},
      {"completion 400", {{"/api/upload/completePartUpload", Json(400, "{}")}}, 1, L"", false, false},
      {"instant upload 400", {{"/api/upload/uploadDoesObject", Json(400, "refused")}}, 1, L"", false, false},
      {"instant upload 500", {{"/api/upload/uploadDoesObject", Json(500, "")}}, 4, L"", false, true},
      {"init 500", {{"/api/upload/initUploadSignature", Json(500, "")}}, 4, L"", false, true},
      {"init without its values", {{"/api/upload/initUploadSignature", noValues}}, 4, L"", false, true},
      {"init with a number for a text", {{"/api/upload/initUploadSignature", wrongTypes}}, 4, L"", false, true},
      {"init not JSON", {{"/api/upload/initUploadSignature", Json(200, "<html>")}}, 4, L"", false, true},
      {"shareid blank", {{"/api/shares/vorcreate", Json(200, R"({"shareid":"  "})")}}, 1,
       L"Share ID is not found.", true, false},
      {"shareid a/b", {{"/api/shares/vorcreate", Json(200, R"({"shareid":"a/b"})")}}, 1,
       L"Share ID is not found.", true, false},
      {"share not JSON", {{"/api/shares/vorcreate", Json(200, "not json")}}, 1,
       L"Parse share response failed.", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UploadRun run;
    const fs::path course = SmallCourse(run.folder_);
    // SetReply answers every request to the path, so the failure lasts through all retries;
    // QueueReply, used further down, serves its replies one at a time.
    for (const auto& [path, reply] : c.replies) run.fixture_.service().SetReply(path, reply);
    LogLines log;
    const UploadCompletion* end = run.Publish(course);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->state, TS_FAILED);
    EXPECT_EQ(end->errorText, c.error);
    EXPECT_EQ(end->shareUrl, L"");
    EXPECT_EQ(run.task_.state(), TS_FAILED);
    EXPECT_EQ(run.AskedPaths().size(), c.attempts);
    EXPECT_EQ(run.fixture_.cloud().Stored().empty(), !c.stored);
    // A course whose file failed must not be shared. The cases with a stored file are left out,
    // since they do reach the share request.
    if (!c.stored) {
      EXPECT_TRUE(run.fixture_.cloud().Shares().empty());
    }
    // Each retry logs its number once, so a used-up file leaves try__1 to try__3, and a final
    // refusal or a share error leaves none. A try__4 would mean that the bound was passed.
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(log.Count("try__" + std::to_string(i)), c.usedUp ? 1u : 0u) << i;
    }
    EXPECT_EQ(log.Count("try__4"), 0u);
    EXPECT_EQ(run.inbox_.completions(), 1u);

    std::vector<std::pair<std::wstring, std::wstring>> events;
    for (const LogEvent& event : run.usage_.Events()) {
      events.emplace_back(event.eventCode + L"/" + event.eventDesc, event.errorCode + L" " + event.errorMsg);
    }
    std::vector<std::pair<std::wstring, std::wstring>> expected;
    if (c.usedUp) expected.emplace_back(L"upload/Attempts have been used up", L" ");
    // Each case has exactly one scripted reply, so the first is the one to look at. Only the
    // instant-upload refusal has this body; the completion's 400 is expected to leave no event.
    if (c.replies.begin()->second.body == "refused") expected.emplace_back(L"upload/上传", L"400 refused");
    EXPECT_EQ(events, expected);
  }
}

TEST(UploadTask, AFileThatCannotBeOpenedFailsTheCourse) {
  UploadRun run;
  // A path longer than the system takes: the walk reaches the file, opening it fails.
  const fs::path course = run.folder_ / "deep";
  fs::create_directories(course);
  // The working folder belongs to the whole process, so it is kept here and put back before the
  // run; otherwise later tests would start inside the deep tree.
  const fs::path cwd = fs::current_path();
  fs::current_path(course);
  // The tree is built by relative steps because the full path could not be used in one call: 20
  // levels of 250 characters and a slash make 5020, above the 4096 that Linux takes, while each
  // single name stays below the usual limit of 255.
  for (int i = 0; i < 20; ++i) {
    const std::string level(250, static_cast<char>('a' + i));
    fs::create_directory(level);
    fs::current_path(level);
  }
  std::ofstream("video.mp4") << "bytes";
  fs::current_path(cwd);

  const UploadCompletion* end = run.Publish(course);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->state, TS_FAILED);
  // Opening comes before the instant-upload request, so the service is never asked about this
  // file.
  EXPECT_TRUE(run.AskedPaths().empty());
  std::vector<std::wstring> events;
  for (const LogEvent& event : run.usage_.Events()) {
    events.push_back(event.eventCode + L"/" + event.eventDesc + L"/" + event.courseName + L"/" +
                     event.errorCode + L"/" + event.errorMsg);
  }
  // Two events in this order: the first names no course and no error, the second carries the
  // course, the code 10 and the message.
  EXPECT_EQ(events, (std::vector<std::wstring>{L"upload/openFail///",
                                                L"upload/上传/Course/10/打开文件失败"}));
}

// A stall at each request, then a stop: it returns at once, one completion, nothing sent after.
TEST(UploadTask, AStopEndsAStalledRequestAtOnce) {
  // The true at the end lets the played cloud give its own answer, after the delay before it. So
  // "played" is a normal answer, and "stall" is the same one an hour late, far longer than the
  // test waits: the test can finish only if the stop cuts the request off.
  const Reply played{200, "", "", {}, 0ms, true};
  const Reply stall{200, "", "", {}, 1h, true};
  // Replies are used in order: {played, stall} lets the first request to the path through and
  // holds the second. For the parts that is the second block; the listing is asked for twice in
  // one upload, so it has a case for each.
  const struct {
    std::string path;
    std::vector<Reply> queued;
  } cases[] = {
      {"/api/upload/uploadDoesObject", {stall}},
      {"/api/upload/initUploadSignature", {stall}},
      {"/oss/upload/listPartUpload", {stall}},
      {"/oss/upload/uploadPartObject", {played, stall}},
      {"/oss/upload/listPartUpload", {played, stall}},
      {"/api/upload/completePartUpload", {stall}},
      {"/api/shares/vorcreate", {stall}},
  };
  for (const auto& c : cases) {
    // The listing path appears twice, so the queue length tells its two cases apart in a failure
    // message.
    SCOPED_TRACE(c.path + " #" + std::to_string(c.queued.size()));
    UploadRun run;
    const fs::path course = SmallCourse(run.folder_);
    for (const Reply& reply : c.queued) run.fixture_.service().QueueReply(c.path, reply);
    run.api_ = run.fixture_.LoggedIn();
    run.task_.Init(run.api_, course.wstring(), L"Course", run.inbox_.Poster());
    ASSERT_EQ(run.task_.start(), 1);
    // The stop must meet a request that is already under way, so the test waits until the stalled
    // one has arrived. From then on the run is blocked, and the request count taken next is final.
    ASSERT_TRUE(run.fixture_.service().WaitForRequests(c.queued.size(), 60s, c.path));
    const std::size_t sent = run.fixture_.service().Requests().size();

    // stop returns only after the run has ended: the state and the completion are checked right
    // away, without waiting. The completion carries TS_STOPPING, the state at the moment of the
    // end, while the task itself moves on to TS_STOPPED.
    EXPECT_EQ(run.task_.stop(), 1);
    EXPECT_EQ(run.task_.state(), TS_STOPPED);
    ASSERT_EQ(run.inbox_.completions(), 1u);
    EXPECT_EQ(run.inbox_.WaitForCompletion()->state, TS_STOPPING);
    EXPECT_EQ(run.fixture_.service().Requests().size(), sent);
    EXPECT_EQ(run.fixture_.service().Requests().back().path, c.path);
    EXPECT_TRUE(run.fixture_.cloud().Shares().empty());
  }
}

TEST(UploadTask, AStopEndsTheWaitBetweenAttempts) {
  UploadRun run;
  run.fixture_.service().SetReply("/oss/upload/uploadPartObject", Json(500, "{}"));
  CUploadTask::Options options = UploadRun::Options(run.usage_.reporter());
  // With an hour between attempts, the test can finish only if the stop interrupts the wait
  // itself.
  options.retryDelay = 1h;
  // The options are fixed when a task is constructed, so the test needs its own task instead of
  // the one in the run.
  CUploadTask task(options);
  LogLines log;
  task.Init(run.fixture_.LoggedIn(), SmallCourse(run.folder_).wstring(), L"Course", run.inbox_.Poster());
  ASSERT_EQ(task.start(), 1);
  // The line is logged once the first attempt has failed, so from here the task is in its wait and
  // no request is open. The count taken next must therefore not change.
  ASSERT_TRUE(log.WaitFor("try__1", 60s));
  const std::size_t sent = run.fixture_.service().Requests().size();
  EXPECT_EQ(task.stop(), 1);
  EXPECT_EQ(task.state(), TS_STOPPED);
  ASSERT_EQ(run.inbox_.completions(), 1u);
  EXPECT_EQ(run.inbox_.WaitForCompletion()->state, TS_STOPPING);
  EXPECT_EQ(run.fixture_.service().Requests().size(), sent);
  EXPECT_EQ(log.Count("try__2"), 0u);
}

TEST(UploadTask, StartStopAndRunIds) {
  UploadRun run;
  const fs::path course = SmallCourse(run.folder_);
  LogLines log;

  // No client, or one not logged in: refused.
  run.task_.Init(nullptr, course.wstring(), L"Course", run.inbox_.Poster());
  // A refused start returns 0 and sends nothing; stop after it still returns 1, as there is no run
  // to end.
  EXPECT_EQ(run.task_.start(), 0);
  run.task_.Init(std::make_shared<TavixYunApi>(run.fixture_.Service(), kUser, kPasswordMd5),
                 course.wstring(), L"Course", run.inbox_.Poster());
  EXPECT_EQ(run.task_.start(), 0);
  EXPECT_EQ(run.task_.stop(), 1);
  EXPECT_EQ(log.Count("make_upload_thread为空"), 1u);
  EXPECT_TRUE(run.fixture_.service().Requests().empty());

  // The task keeps the client it was given: dropping ours mid-run changes nothing.
  auto api = run.fixture_.LoggedIn();
  run.task_.Init(api, course.wstring(), L"Course", run.inbox_.Poster());
  // Init gives the run its id, so it can be read before the start and compared with the one in the
  // completion.
  const std::uint64_t first = run.task_.runId();
  ASSERT_EQ(run.task_.start(), 1);
  api.reset();
  const UploadCompletion* done = run.inbox_.WaitForCompletion();
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->state, TS_DONE);
  EXPECT_EQ(done->runId, first);
  EXPECT_EQ(done->localPath, course.wstring());

  // A finished task starts nothing and stops as it is.
  const std::size_t sent = run.fixture_.service().Requests().size();
  // Unlike a refused start, starting a finished task returns 1, yet it sends no request and leaves
  // TS_DONE in place. A new run needs another Init.
  EXPECT_EQ(run.task_.start(), 1);
  EXPECT_EQ(run.task_.stop(), 1);
  EXPECT_EQ(run.task_.state(), TS_DONE);
  EXPECT_EQ(run.fixture_.service().Requests().size(), sent);

  // Init over a stalled run stops it; that run's end carries its own id.
  run.fixture_.service().QueueReply("/api/upload/uploadDoesObject", Reply{200, "", "", {}, 1h, true});
  // The first run left the video's content with the service; forgetting it makes the next run
  // start from a service that does not know the file.
  run.fixture_.cloud().ForgetContents();
  run.task_.Init(run.fixture_.LoggedIn(), course.wstring(), L"Course", run.inbox_.Poster());
  const std::uint64_t second = run.task_.runId();
  EXPECT_NE(second, first);
  ASSERT_EQ(run.task_.start(), 1);
  ASSERT_TRUE(run.fixture_.service().WaitForRequests(sent + 2, 60s));  // the login and the stall
  // The new login is made while the old run still hangs, as arguments are evaluated before the
  // call. Init then ends that run before it returns, so the second completion is already there and
  // the task is ready under a new id.
  run.task_.Init(run.fixture_.LoggedIn(), course.wstring(), L"Course", run.inbox_.Poster());
  EXPECT_EQ(run.task_.state(), TS_READY);
  ASSERT_EQ(run.inbox_.completions(), 2u);
  // The index counts from 0, so 1 is the completion of the stalled run. Its own id lets a receiver
  // tell it from the run prepared since.
  const UploadCompletion* stale = run.inbox_.WaitForCompletion(1);
  EXPECT_EQ(stale->runId, second);
  EXPECT_EQ(stale->state, TS_STOPPING);
  EXPECT_NE(run.task_.runId(), second);
}

// Bodies that repeat the request (or carry secrets) are logged and reported masked.
TEST(UploadTask, NoSecretReachesTheLogOrTheUsageEvents) {
  fakeservice::CloudScript script = Script();
  script.echoTargetInErrors = true;
  UploadRun run(script);
  // The signature holds "+", "/" and "=", which URL encoding turns into %2B, %2F and %3D, so its
  // plain and encoded forms differ and the search below has to look for both.
  const std::string signature = "my+own/upload+signature==";
  run.fixture_.service().SetReply(
      "/api/upload/initUploadSignature",
      Json(200, R"({"data":{"signature":")" + signature +
                    R"(","expires":"1","uploadId":"unknown","objectKey":"k"}})"));
  LogLines log;
  const fs::path course = SmallCourse(run.folder_);
  const UploadCompletion* end = run.Publish(course);  // the storage refuses the foreign ticket
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->state, TS_FAILED);

  const std::string token = run.fixture_.cloud().Secrets()[0];
  // The token appears under its own key and again under "note", so masking by key name alone would
  // let the second one through.
  const std::string echoed = "{\"token\":\"" + token + "\",\"sig\":\"" +
                             run.fixture_.cloud().SigOf(token) + "\",\"note\":\"" + token + "\"}";
  // The first answer is retried and the second is final, so one run takes the echoed body through
  // both ways of handling an error.
  run.fixture_.service().QueueReply("/api/upload/uploadDoesObject", Json(500, echoed));
  run.fixture_.service().QueueReply("/api/upload/uploadDoesObject", Json(400, echoed));
  end = run.Publish(course);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->state, TS_FAILED);
  // These lines must have been written, or the search below would pass simply because there was
  // nothing to search.
  ASSERT_GT(log.Count("query_blocks:"), 0u);
  ASSERT_GT(log.Count("blockuploads error"), 0u);
  ASSERT_GT(log.Count("content:"), 0u);

  // The list is read after both runs, so it includes what the service handed out in either of
  // them. The scripted signature and the password hash are added by hand.
  std::vector<std::string> secrets = run.fixture_.cloud().Secrets();
  secrets.push_back(signature);
  secrets.push_back(kPasswordMd5);
  const std::vector<LogEvent> events = run.usage_.Events();
  ASSERT_FALSE(events.empty());
  for (const std::string& secret : secrets) {
    for (const std::string& form : {secret, UrlEncode(secret)}) {
      for (const std::string& line : log.Lines()) EXPECT_EQ(line.find(form), std::string::npos) << line;
      for (const LogEvent& event : events) {
        EXPECT_EQ(platform::ToUtf8(event.errorMsg).find(form), std::string::npos);
      }
    }
  }
}

}  // namespace
