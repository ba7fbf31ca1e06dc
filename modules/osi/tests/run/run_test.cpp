/*
 * Runs osi::run with small lists of modules and checks what happened from the outside. The modules
 * write their boots and shutdowns into one shared journal, and probe runners count the rounds and
 * act from inside the loop. Each test fills the module lists of the fixture's config, calls
 * osi::run on its own thread, and afterwards compares the journal, the counts or the text of the
 * exception. The order of a list matters: modules boot from front to back and shut down in
 * reverse, so a module may use those listed before it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "com/folder.hpp"
#include "gl_testing/environment.hpp"
#include "com/link.hpp"
#include "com/runner.hpp"
#include "lfs/index.hpp"
#include "lfs/resource_handle.hpp"
#include "osi/gl.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"
#include "osi/termination.hpp"
#include "osi/timer.hpp"
#include "osi/window.hpp"
#include "utils/assumptions.hpp"
#include "test_paths.hpp"

namespace {

// Keeps Mesa's driver mapped so that the leak checker's suppressions apply.
struct GlDriverPin : ::testing::Environment {
    void SetUp() override { gl_testing::pin_gl_driver(); }
};

// The initialiser of this constant registers the environment before main starts the tests.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const pin = ::testing::AddGlobalTestEnvironment(new GlDriverPin);

// Shared by all modules of a run and emptied by SetUp, so a test has to read it before SetUp is
// called again.
std::vector<std::string> journal;

// A module that writes its boot and shutdown into the journal.
osi::Module journaled(const std::string& name, std::function<void(com::Folder*)> boot = {},
                      std::function<void(com::Folder*)> shutdown = {})
{
    // Both lambdas capture by copy because they are called long after journaled has returned.
    return osi::Module{[=](com::Folder* root) {
                           // Written before the callback runs, so a boot that throws still leaves
                           // its line. A "boot bad" without a "shutdown bad" is how the tests
                           // recognise a module that failed to start.
                           journal.push_back("boot " + name);
                           if (boot)
                               boot(root);
                       },
                       [=](com::Folder* root) {
                           journal.push_back("shutdown " + name);
                           if (shutdown)
                               shutdown(root);
                       }};
}

// First in every list, so shut down last: tells whether the tree is empty by then.
osi::Module sentinel()
{
    // The verdict follows the module's own shutdown line, so a run that cleaned up ends with
    // "shutdown sentinel", "empty".
    return journaled("sentinel", {},
                     [](com::Folder* root) { journal.push_back(root->empty() ? "empty" : "not empty"); });
}

// A runner that counts its calls and can carry an action, through which a test steers the loop
// from within.
struct Probe : com::Runner {
    Probe(std::string name, bool ignore_paused, std::function<void(Probe&)> action = {})
        : com::Runner(std::move(name), ignore_paused), action(std::move(action))
    {
    }
    void next_round() override
    {
        // Counted before the action, so the action sees 1 in the first round, and a round whose
        // action throws is counted too.
        ++rounds;
        if (action)
            action(*this);
    }
    int rounds = 0;
    std::function<void(Probe&)> action;
};

// Results that the probes leave behind once their items are gone.
struct Counts {
    // The three counts and timer_rounds are filled in when the probe module shuts down; they stay
    // 0 if it never does.
    int updater = 0, steady = 0, presenter = 0;
    std::uint64_t timer_rounds = 0;
    // Starts true and is only ever combined with "and", so one bad round keeps it false to the
    // end.
    bool dt_in_range = true;
};

// The probe module: a folder "probe" with runners, linked into osi's runner folders.
osi::Module probe_module(Counts* counts, std::function<void(Probe&)> presenter_action)
{
    // The lambdas copy the pointer, not the Counts, so the caller's object must outlive the run.
    return journaled(
        "probe",
        [=](com::Folder* root) {
            auto* folder = root->push_back<com::Folder>(std::string("probe"));
            // The flag is ignore_paused: this runner stands still while the timer is paused, the
            // next one goes on.
            auto* updater = folder->push_back<Probe>(std::string("count.run"), false);
            auto* steady = folder->push_back<Probe>(std::string("steady.run"), true);
            auto* presenter = folder->push_back<Probe>(std::string("present.run"), false, presenter_action);
            // One link sits in a subfolder and the other directly among the updaters, so the
            // counts also show that the loop descends into folders.
            auto* group = osi::get_updaters()->push_back<com::Folder>(std::string("probe"));
            group->push_back<com::Link>(std::string("count.link"), static_cast<com::ContextItem*>(updater));
            osi::get_updaters()->push_back<com::Link>(std::string("steady.link"),
                                                      static_cast<com::ContextItem*>(steady));
            osi::get_presenters()->push_back<com::Link>(std::string("present.link"),
                                                        static_cast<com::ContextItem*>(presenter));
        },
        [=](com::Folder* root) {
            // The counts have to be read first: the erase calls below remove the runners that hold
            // them. The timer must still exist here too, which holds because osi is listed before
            // this module and therefore shuts down after it.
            auto* folder = root->find<com::Folder>("probe");
            counts->updater = folder->find<Probe>("count.run")->rounds;
            counts->steady = folder->find<Probe>("steady.run")->rounds;
            counts->presenter = folder->find<Probe>("present.run")->rounds;
            counts->timer_rounds = osi::get_timer()->passed_rounds();
            // The links go before the folder with their targets, so that none is left pointing at
            // an erased runner.
            osi::get_updaters()->erase("probe");
            osi::get_updaters()->erase("steady.link");
            osi::get_presenters()->erase("present.link");
            root->erase("probe");
        });
}

// A run that never ends would otherwise wait for the test driver's timeout: end the process
// after a minute with a clear word.
struct Watchdog {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // Declared last because members are initialised in order of declaration: the thread starts at
    // once and uses the mutex, the condition variable and the flag.
    std::thread thread{[this] {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wake-ups and a notification sent before the wait began.
        // The result is false only if the minute has passed and finished is still unset.
        if (!done.wait_for(lock, std::chrono::seconds(60), [this] { return finished; })) {
            std::fputs("run loop test: the run did not end within a minute\n", stderr);
            // The test's own thread is stuck inside osi::run at this point, so an ordinary test
            // failure could not end it.
            std::abort();
        }
    }};
    ~Watchdog()
    {
        {
            // Set under the mutex so that the change cannot fall between the waiting thread's
            // check and its sleep, where the notification would be lost.
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_one();
        // Destroying a thread that is still joinable terminates the program, and the thread uses
        // the other members until it ends.
        thread.join();
    }
};

// Holds what a run needs. GoogleTest makes a new fixture for each test, so the watchdog's minute
// covers one whole test, including all the runs it makes.
struct RunLoop : ::testing::Test {
    Watchdog watchdog;
    osi::Config config;

    void SetUp() override
    {
        // SetUp is also called between the cases of one test, so it must restore every setting
        // that a case may change, such as data_root and min_dt. The module lists are left alone; a
        // test assigns them itself.
        journal.clear();
        config.data_root = test_paths::source_dir() + "/data";
        config.name = "run test";
        config.window_position = osi::window_position_centered();
        config.window_size = {320u, 240u};
        // Path parts below the data root: the file is data_root/vorn/icon/vorn_icon.png.
        config.icon = {"vorn", "icon", "vorn_icon.png"};
        config.max_dt = 0.05f;
        // Kept below the time that three skipped rounds of one millisecond take. A first dt of
        // about 0.003 can then not come from this lower limit, which would give 0.002.
        config.min_dt = 0.002f;
        config.cpu_yield_ms = 1;
        config.skipped_rounds = 3;
    }
    osi::Module osi_module()
    {
        // The config is read when the module boots, not when it is made, so later changes to it
        // still count. The lambda holds the fixture's address and must not outlive it.
        return journaled(
            "osi", [this](com::Folder* root) { osi::boot(root, config); }, osi::shutdown);
    }
    osi::Module lfs_module() { return journaled("lfs", lfs::boot, lfs::shutdown); }
    void TearDown() override
    {
        // Holds after failed runs as well: whatever the outcome, neither root may survive a test.
        EXPECT_EQ(osi::root(), nullptr);
        EXPECT_EQ(com::root(), nullptr);
    }
};

std::string what_of_run(const osi::Config& config)
{
    // An empty result stands for a run that returned normally. Exceptions not derived from
    // std::exception pass through.
    try {
        osi::run(config);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

void write_png(const std::filesystem::path& path, int channels)
{
    std::filesystem::create_directories(path.parent_path());
    // Every byte is 200, the alpha byte included if there is one. With 3 channels that makes 192
    // bytes in rows of 24, with 4 channels 256 bytes in rows of 32.
    std::vector<std::uint8_t> pixels(8 * 8 * channels, 200);
    ASSERT_TRUE(stbi_write_png(path.string().c_str(), 8, 8, channels, pixels.data(), 8 * channels));
}

} // namespace

// The presenter's action is the script of this run: it picks what to do by its own round number
// and ends the run in round 8.
TEST_F(RunLoop, RoundsPauseAndTerminationInBootAndShutdownOrder)
{
    Counts counts;
    bool icon_loaded = false, gl_checked = false, resized_cleared = false;
    float first_dt = 0.0f;
    std::string gl_version;
    const float min_dt = config.min_dt, max_dt = config.max_dt;
    config.engine_modules = {sentinel(), osi_module(), lfs_module()};
    config.app_modules = {probe_module(&counts, [&](Probe& presenter) {
        osi::Timer* timer = osi::get_timer();
        counts.dt_in_range = counts.dt_in_range && timer->dt() >= min_dt && timer->dt() <= max_dt;
        // The timer counts finished rounds, so it shows 0 during the first one and reaches 8 only
        // after the eighth.
        EXPECT_EQ(timer->passed_rounds(), static_cast<std::uint64_t>(presenter.rounds - 1));
        if (presenter.rounds == 1) {
            first_dt = timer->dt();
            // If nothing is found or the item is of another type, the cast gives null and
            // icon_loaded stays false. LOADED in round 1 means that the file was read before the
            // loop began.
            auto* icon =
                dynamic_cast<lfs::ResourceHandle*>(lfs::get_data_folder()->locate({"vorn", "icon", "vorn_icon.png"}));
            icon_loaded = icon && icon->state == lfs::ResourceHandle::LOADED && !icon->data.empty();
            // Copied into a string while the GL context exists; the text belongs to GL and is
            // examined only after the run.
            gl_version = reinterpret_cast<const char*>(osi::gl_call(glGetString, GL_VERSION));
            // A GL error fails the check right at the call.
            EXPECT_THROW(osi::gl_call(glEnable, GLenum(0xFFFF)), invariant_failure);
            // The failed call must also have taken its error out of GL's queue, or a later,
            // correct call would be blamed for it.
            gl_checked = glGetError() == GL_NO_ERROR;
        }
        // Set in one round and looked at in the next, which shows that the loop clears the flag in
        // between.
        if (presenter.rounds == 2)
            osi::get_window()->set_resized(true);
        if (presenter.rounds == 3) {
            resized_cleared = !osi::get_window()->is_resized();
            // The updaters of round 3 have already run, so the pause reaches them from round 4 on.
            // Presenters keep running during a pause, even with ignore_paused false; otherwise
            // round 6 could not lift it.
            timer->set_paused(true);
        }
        if (presenter.rounds == 6)
            timer->set_paused(false);
        // A request does not cut the round short: round 8 is completed and counted.
        if (presenter.rounds == 8)
            osi::termination()->request();
    })};
    osi::run(config);

    EXPECT_EQ(journal,
              (std::vector<std::string>{"boot sentinel", "boot osi", "boot lfs", "boot probe", "shutdown probe",
                                        "shutdown lfs", "shutdown osi", "shutdown sentinel", "empty"}));
    EXPECT_EQ(counts.presenter, 8);
    EXPECT_EQ(counts.steady, 8);
    EXPECT_EQ(counts.updater, 5); // rounds 4 to 6 ran paused
    EXPECT_EQ(counts.timer_rounds, 8u);
    EXPECT_TRUE(counts.dt_in_range);
    // The skipped iterations (three, each sleeping at least a millisecond) do not move the
    // reference time: the first round gets all of it.
    EXPECT_GE(first_dt, 0.0029f);
    EXPECT_TRUE(resized_cleared);
    EXPECT_TRUE(icon_loaded);
    EXPECT_TRUE(gl_checked);
    int major = 0, minor = 0;
    // Takes the leading numbers only, so a text starting with "4.6" gives 46, which passes the
    // minimum of 42.
    ASSERT_EQ(std::sscanf(gl_version.c_str(), "%d.%d", &major, &minor), 2) << gl_version;
    EXPECT_GE(major * 10 + minor, 42) << gl_version;
}

// The event is pushed during round 2 and handled before a third round starts, hence a count of
// exactly 2.
TEST_F(RunLoop, QuitEventEndsTheRunBeforeTheNextRound)
{
    Counts counts;
    config.engine_modules = {sentinel(), osi_module(), lfs_module()};
    config.app_modules = {probe_module(&counts, [](Probe& presenter) {
        if (presenter.rounds == 2) {
            sdl3::SDL_Event quit{};
            quit.type = sdl3::SDL_EVENT_QUIT;
            ASSERT_TRUE(sdl3::SDL_PushEvent(&quit));
        }
    })};
    osi::run(config);
    EXPECT_EQ(counts.presenter, 2);
    EXPECT_EQ(journal.back(), "empty");
}

TEST_F(RunLoop, NestedRunIsRefusedAndTheOuterRunGoesOn)
{
    Counts counts;
    std::string nested;
    config.engine_modules = {sentinel(), osi_module()};
    config.app_modules = {probe_module(&counts, [&](Probe&) {
        // what_of_run catches the refusal here. If the exception left the action, it would end the
        // outer run as a runner failure.
        nested = what_of_run(config);
        osi::termination()->request();
    })};
    osi::run(config);
    EXPECT_EQ(nested, "Error: Function 'osi::run' was called recursively.");
    EXPECT_EQ(counts.presenter, 1);
    EXPECT_EQ(journal.back(), "empty");
}

TEST_F(RunLoop, FailedStartShutsDownWhatWasBooted)
{
    // One way for a start to fail. The error is compared with the end of the message, so a prefix
    // is allowed, while the journal must match entirely.
    struct Case {
        std::string name;
        std::function<void(RunLoop&)> arrange;
        std::string error;
        std::vector<std::string> journal;
    };
    // Other build trees may run this test at the same time: a directory of this process.
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("vorn_run_test_data_" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left behind.
    std::filesystem::remove_all(scratch);
    const std::vector<Case> cases = {
        {"failing boot",
         [](RunLoop& t) {
             t.config.engine_modules = {sentinel(), t.osi_module(), t.lfs_module(), journaled("bad", [](com::Folder*) {
                                            throw std::runtime_error("boot failed");
                                        })};
         },
         "boot failed",
         {"boot sentinel", "boot osi", "boot lfs", "boot bad", "shutdown lfs", "shutdown osi", "shutdown sentinel",
          "empty"}},
        {"missing data root",
         [&](RunLoop& t) {
             // Here osi's own boot throws, after its journal line. It therefore gets no shutdown,
             // lfs is never booted, and the sentinel still finds something in the tree.
             t.config.data_root = scratch / "absent";
             t.config.engine_modules = {sentinel(), t.osi_module(), t.lfs_module()};
         },
         "Error: The data root directory is not valid: " + (scratch / "absent").string(),
         {"boot sentinel", "boot osi", "shutdown sentinel", "not empty"}},
        {"missing icon",
         [&](RunLoop& t) {
             // The directory exists but has no icon. All modules boot before the icon is looked
             // for, so all of them are shut down again.
             std::filesystem::create_directories(scratch / "no_icon");
             t.config.data_root = scratch / "no_icon";
             t.config.engine_modules = {sentinel(), t.osi_module(), t.lfs_module()};
         },
         "osi::run: The window icon '" + (scratch / "no_icon" / "vorn" / "icon" / "vorn_icon.png").string() +
             "' cannot be read: it does not exist.",
         {"boot sentinel", "boot osi", "boot lfs", "shutdown lfs", "shutdown osi", "shutdown sentinel", "empty"}},
        {"icon linked out of the data root",
         [&](RunLoop& t) {
             // A valid picture with four channels, so that its place outside the data root is the
             // only ground for refusal.
             write_png(scratch / "elsewhere" / "icon.png", 4);
             std::filesystem::create_directories(scratch / "linked" / "vorn" / "icon");
             std::filesystem::create_symlink(scratch / "elsewhere" / "icon.png",
                                             scratch / "linked" / "vorn" / "icon" / "vorn_icon.png");
             t.config.data_root = scratch / "linked";
             t.config.engine_modules = {sentinel(), t.osi_module(), t.lfs_module()};
         },
         "osi::run: The window icon '" + (scratch / "linked" / "vorn" / "icon" / "vorn_icon.png").string() +
             "' cannot be read: it leads out of the data root.",
         {"boot sentinel", "boot osi", "boot lfs", "shutdown lfs", "shutdown osi", "shutdown sentinel", "empty"}},
        {"icon that is no picture",
         [&](RunLoop& t) {
             std::filesystem::create_directories(scratch / "text" / "vorn" / "icon");
             // The temporary stream closes at the end of the statement, so the text is on disk
             // before the run starts.
             std::ofstream(scratch / "text" / "vorn" / "icon" / "vorn_icon.png") << "not a picture";
             t.config.data_root = scratch / "text";
             t.config.engine_modules = {sentinel(), t.osi_module(), t.lfs_module()};
         },
         "osi::run: The window icon '" + (scratch / "text" / "vorn" / "icon" / "vorn_icon.png").string() +
             "' is not a decodable picture.",
         {"boot sentinel", "boot osi", "boot lfs", "shutdown lfs", "shutdown osi", "shutdown sentinel", "empty"}},
        {"icon without alpha",
         [&](RunLoop& t) {
             // Three channels decode well, so the run gets past the picture check and fails on the
             // missing alpha instead.
             write_png(scratch / "rgb" / "vorn" / "icon" / "vorn_icon.png", 3);
             t.config.data_root = scratch / "rgb";
             t.config.engine_modules = {sentinel(), t.osi_module(), t.lfs_module()};
         },
         "Invariant failure.",
         {"boot sentinel", "boot osi", "boot lfs", "shutdown lfs", "shutdown osi", "shutdown sentinel", "empty"}},
        {"min_dt above max_dt",
         [](RunLoop& t) {
             // Above the max_dt of 0.05. This is refused before any module boots, so even the
             // sentinel leaves no line.
             t.config.min_dt = 0.2f;
             t.config.engine_modules = {sentinel(), t.osi_module()};
         },
         "Error: In Simulator::Config: min_dt > max_dt.",
         {}},
    };
    for (const Case& c : cases) {
        // Gives each case a fresh config and an empty journal; the framework itself calls SetUp
        // just once per test.
        SetUp();
        c.arrange(*this);
        const std::string error = what_of_run(config);
        EXPECT_TRUE(error.ends_with(c.error)) << c.name << ": " << error;
        EXPECT_EQ(journal, c.journal) << c.name;
        EXPECT_EQ(osi::root(), nullptr) << c.name;
    }
    std::filesystem::remove_all(scratch);
}

TEST_F(RunLoop, SdlThatCannotStartStopsTheStart)
{
    const char* before = std::getenv("SDL_VIDEODRIVER");
    // The text is copied because setenv may invalidate the pointer from getenv. After that, the
    // pointer serves only to tell "unset" from "set to empty".
    const std::string saved = before ? before : "";
    setenv("SDL_VIDEODRIVER", "no_such_video_driver", 1);
    config.engine_modules = {sentinel(), osi_module()};
    const std::string error = what_of_run(config);
    // Restored before the second run below, which needs a working driver. A variable that was
    // absent is removed, not set to an empty text.
    if (before)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    const std::string failed = "Error: Initialisation of the SDL3 library has FAILED. ";
    // Position 0 means that the message starts with this text.
    EXPECT_EQ(error.rfind(failed, 0), 0u) << error;
    // SDL's reason follows.
    EXPECT_GT(error.size(), failed.size()) << error;
    // SDL is started before the first module boots, so there was nothing to shut down.
    EXPECT_TRUE(journal.empty());
    // SDL was left as it was found: the next run starts.
    config.engine_modules = {sentinel(), osi_module(),
                             journaled("quitter", [](com::Folder*) { osi::termination()->request(); })};
    // The quitter asks for termination while booting, so this run ends by itself without a probe.
    EXPECT_EQ(what_of_run(config), "");
    EXPECT_EQ(journal.back(), "empty");
}

TEST_F(RunLoop, FailingShutdownIsReportedAfterTheOthersRan)
{
    // The bad module sits between osi and the quitter, so shutdowns happen both before and after
    // the one that throws. Its line is in the journal because it is written before the throw.
    config.engine_modules = {sentinel(), osi_module(),
                             journaled("bad", {}, [](com::Folder*) { throw std::runtime_error("cannot stop"); }),
                             journaled("quitter", [](com::Folder*) { osi::termination()->request(); })};
    const std::string error = what_of_run(config);
    EXPECT_EQ(error, "Error: Shutting down the modules has FAILED: cannot stop");
    EXPECT_EQ(journal,
              (std::vector<std::string>{"boot sentinel", "boot osi", "boot bad", "boot quitter", "shutdown quitter",
                                        "shutdown bad", "shutdown osi", "shutdown sentinel", "empty"}));
}

// The runner's exception reaches the caller with its text unchanged, yet the modules are shut down
// first.
TEST_F(RunLoop, RunnerFailureEndsTheRunCleanly)
{
    Counts counts;
    config.engine_modules = {sentinel(), osi_module(), lfs_module()};
    config.app_modules = {probe_module(&counts, [](Probe&) { throw std::runtime_error("runner failed"); })};
    EXPECT_EQ(what_of_run(config), "runner failed");
    EXPECT_EQ(counts.presenter, 1);
    EXPECT_EQ(journal.back(), "empty");
}
