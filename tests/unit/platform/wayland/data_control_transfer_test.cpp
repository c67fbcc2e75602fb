// Text through pipes as data control hands it over, without a compositor: the type chosen from
// an offer, decoding, and the main-loop reads and writes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/wayland/data_control_transfer.h"
#include "support/main_loop.h"

namespace verbastra::data_control {
namespace {

using verbastra::testing::pumpUntil;

TEST(DataControlTextTypes, TheBestTextTypeIsChosenAndOthersAreIgnored) {
    struct Case {
        const char* name;
        std::vector<std::string> offered;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {"UTF-8 before older X11 names",
         {"STRING", "TEXT", "text/plain;charset=utf-8", "UTF8_STRING"},
         "text/plain;charset=utf-8"},
        {"X11 program through XWayland", {"TARGETS", "STRING", "UTF8_STRING"}, "UTF8_STRING"},
        {"only Latin-1", {"image/png", "STRING"}, "STRING"},
        {"an image", {"image/png", "text/html"}, std::nullopt},
        {"a type that merely starts like text", {"text/plain;charset=iso-8859-1"}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseTextType(c.offered), c.chosen);
    }
}

TEST(DataControlTextTypes, ReceivedBytesBecomeUtf8) {
    EXPECT_EQ(decodeText("STRING", "caf\xE9"), "café");  // Latin-1
    EXPECT_EQ(decodeText("text/plain;charset=utf-8", "Grüße"), "Grüße");
    EXPECT_EQ(decodeText("UTF8_STRING", "caf\xC3"), "caf\xEF\xBF\xBD");  // a cut sequence becomes U+FFFD
}

// Runs readPipe and waits for its one answer.
Result<std::string> readAll(UniqueFd fd, ReadLimits limits) {
    std::optional<Result<std::string>> answer;
    readPipe(std::move(fd), limits, [&](Result<std::string> bytes) { answer = std::move(bytes); });
    EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    return answer.value_or(fail("no answer"));
}

constexpr ReadLimits kGenerous{1024 * 1024 * 16, std::chrono::seconds(5)};

TEST(DataControlPipes, TextLargerThanThePipeTravelsWithinOneLoop) {
    // Writer and reader share the loop, as when this program reads its own offer: a blocking
    // write of more than the pipe holds would hang here.
    auto pipe = openPipe();
    ASSERT_TRUE(pipe.ok()) << pipe.error();
    auto text = std::make_shared<const std::string>(3 * 1024 * 1024 + 17, 'x');
    writePipe(std::move(pipe.value().second), text, std::chrono::seconds(5));
    auto read = readAll(std::move(pipe.value().first), kGenerous);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().size(), text->size());
}

TEST(DataControlPipes, ReadsFailInsteadOfHangingOrGrowingWithoutBound) {
    struct Case {
        const char* name;
        std::string sent;
        bool closeWriter;
        ReadLimits limits;
        const char* error;
    };
    const Case cases[] = {
        {"too much",
         std::string(2 * 1024 * 1024, 'y'),
         true,
         {1024 * 1024, std::chrono::seconds(5)},
         "the clipboard could not be read: its text is larger than 1 MiB"},
        {"a writer that never finishes",
         "partial",
         false,
         {1024, std::chrono::milliseconds(50)},
         "the clipboard could not be read: the program that owns it did not answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pipe = openPipe();
        ASSERT_TRUE(pipe.ok()) << pipe.error();
        UniqueFd writer = std::move(pipe.value().second);
        if (c.closeWriter) {
            writePipe(std::move(writer), std::make_shared<const std::string>(c.sent), std::chrono::seconds(5));
        } else {
            ASSERT_EQ(write(writer.get(), c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
        }
        auto read = readAll(std::move(pipe.value().first), c.limits);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), c.error);
    }
}

TEST(DataControlPipes, AReaderThatGoesAwayDoesNotEndTheProgram) {
    // SIGPIPE's default action would end this test program.
    auto pipe = openPipe();
    ASSERT_TRUE(pipe.ok()) << pipe.error();
    const int writer = pipe.value().second.get();
    pipe.value().first.reset();
    writePipe(std::move(pipe.value().second), std::make_shared<const std::string>("for nobody"),
              std::chrono::seconds(5));
    // The write gives up and closes its end.
    EXPECT_TRUE(pumpUntil([&] { return fcntl(writer, F_GETFD) < 0; }));
}

}  // namespace
}  // namespace verbastra::data_control
