// Records and their replay, on the fake platform: a game played at the window keeps its presses by
// name, a replay of that record draws the very frames the game drew (forwards, backwards and by
// turns).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/computer.hpp"
#include "game/record_keeper.hpp"
#include "game/viewer.hpp"
#include "game_fixture.hpp"

namespace quillane::testing {
namespace {

using engine::Press;

// The frames a platform presented, each as its drawing operations, words left out (a replay says
// other things beside the board than the game did).
std::vector<std::vector<std::string>> frames(const FakePlatform& fake) {
    std::vector<std::vector<std::string>> out(1);
    for (const std::string& line : fake.log) {
        if (line == "present") {
            out.push_back({});
        } else if (line.rfind("text ", 0) != 0 && line.rfind("load ", 0) != 0 &&
                   line.rfind("scale ", 0) != 0 && line.rfind("window ", 0) != 0 &&
                   line != "initialise" && line != "shut down") {
            out.back().push_back(line);
        }
    }
    out.pop_back();  // what follows the last frame
    return out;
}

FakePlatform::Batch press_batch(Position at) {
    return {{press_at(at)}, std::nullopt, std::chrono::milliseconds(0)};
}
FakePlatform::Batch key_batch(Key key, char letter = 0) {
    return {{Event(key, letter)}, std::nullopt, std::chrono::milliseconds(0)};
}

class Replay : public GameTest {};

// A game of two people at the window: every press the rules handle is kept by the name of what it
// hit (a press on nothing is no press, one on nothing with no moves left shows the notice); the
// game ends on a line, and the record says so. Its replay, step by step, is the game's frames.
TEST_F(Replay, ARecordedGameReplaysFrameByFrame) {
    const auto c = [](int row, int column) { return cell_centre(row, column); };
    const Position end_turn{125, 450};
    const Position remove{125, 325};
    const Position nothing{125, 20};
    // Black a row, White its cells below; a removal and a press on nothing on the way.
    const std::vector<Position> presses = {c(0, 0),  c(3, 3), nothing,  nothing, end_turn, c(1, 0),
                                           end_turn, c(0, 1), end_turn, remove,  c(1, 0),  c(3, 3),
                                           end_turn, c(0, 2), end_turn, c(1, 1), end_turn, c(0, 3)};
    for (const Position at : presses) {
        fake.batches.push_back(press_batch(at));
    }
    fake.batches.push_back(
        {{press_at(end_turn)}, std::nullopt, std::chrono::milliseconds(1000)});  // dismissed
    std::string text;
    RecordKeeper keeper(record_header(std::nullopt, engine::Level::medium),
                        [&text](const std::string& t) { text = t; });
    PressRecorder recorder(keeper);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(play(nullptr, fake.clock(), {&recorder}), Outcome::dismissed);
    ::testing::internal::GetCapturedStdout();
    const auto played = frames(fake);

    std::vector<std::string> names;
    for (const engine::Entry& e : keeper.entries()) {
        names.push_back(engine::press_name(e.press));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a1", "d4", "elsewhere", "elsewhere", "end", "a2",
                                               "end", "b1", "end", "remove", "a2", "d4", "end",
                                               "c1", "end", "b2", "end", "d1"}));
    EXPECT_EQ(keeper.match().ending(),
              (engine::Ending{engine::Ending::Kind::line, engine::Stone::black}));
    const auto record = engine::read_record(text);
    ASSERT_EQ(record.error, "");
    EXPECT_EQ(record.header.result, keeper.match().ending());
    EXPECT_EQ(record.entries, keeper.entries());

    // The replay: forward to the end, back to the start, forward again by turns.
    reset_module_state();
    FakePlatform again;
    ASSERT_TRUE(startup(again));
    again.log.clear();
    const std::size_t steps = record.entries.size();
    for (std::size_t i = 0; i < steps; ++i) {
        again.batches.push_back(key_batch(Key::right));
    }
    for (std::size_t i = 0; i < steps; ++i) {
        again.batches.push_back(key_batch(Key::left));
    }
    for (int i = 0; i < 10; ++i) {
        again.batches.push_back(key_batch(Key::down));
    }
    RecordSource source(record, "a game");
    EXPECT_EQ(view(source), Outcome::closed);
    const auto shown = frames(again);
    // The game drew its first frame, one after each press (one more for a press on nothing), and
    // the end screen; the replay one at the start and one after each key.
    std::vector<std::vector<std::string>> game_steps;
    game_steps.push_back(played.front());
    for (std::size_t i = 1; i < played.size() && game_steps.size() <= steps; ++i) {
        game_steps.push_back(played[i]);
    }
    ASSERT_EQ(game_steps.size(), steps + 1);
    // The win: the game's end screen (with the winner's picture) is its last step.
    game_steps.back() = played.back();
    ASSERT_GE(shown.size(), 2 * steps + 1);
    for (std::size_t k = 0; k <= steps; ++k) {
        EXPECT_EQ(shown[k], game_steps[k]) << "forwards, step " << k;
        EXPECT_EQ(shown[2 * steps - k], game_steps[k]) << "backwards, step " << k;
    }
    // By turns: each frame is one after an End turn, or the last.
    for (std::size_t i = 2 * steps + 1; i < shown.size(); ++i) {
        EXPECT_NE(std::find(game_steps.begin(), game_steps.end(), shown[i]), game_steps.end());
    }
    EXPECT_EQ(shown.back(), game_steps.back());
}

// A resignation shows the winner's picture with its last words saying who resigned, not how a
// line was won: the band covered in the picture's brown, the words in its gold.
TEST_F(Replay, AResignationSaysWhoResignedOnThePicture) {
    const auto record = engine::read_record(
        "quillane record 1\ndate: x\nblack: player\nwhite: player\nresult: white resigned\n\n"
        "a1\nend\nb2\nend\nresign white\n");
    ASSERT_EQ(record.error, "");
    fake.batches.push_back(key_batch(Key::letter, 'e'));
    RecordSource source(record, "a game");
    EXPECT_EQ(view(source), Outcome::closed);
    const auto shown = frames(fake);
    ASSERT_FALSE(shown.empty());
    const std::string band = "rect 69,53,37 410,344 180x25 a255";
    const std::vector<std::string>& last = shown.back();
    const auto picture = std::find_if(last.begin(), last.end(), [](const std::string& line) {
        return line.rfind("picture ", 0) == 0;
    });
    ASSERT_NE(picture, last.end()) << "no winner's picture";
    EXPECT_NE(std::find(picture, last.end(), band), last.end());
    EXPECT_NE(std::find(fake.log.begin(), fake.log.end(), "text 437,347 s18 White resigned"),
              fake.log.end());
    // The first frame, before the resignation, has neither.
    EXPECT_EQ(std::find(shown.front().begin(), shown.front().end(), band), shown.front().end());
}

// The review of a record: the loser's first turn that left a win within one turn and what would
// have held, marked while the step shown is in that turn; a resigned game's loser is who resigned.
TEST(ReplayReview, SaysWhereTheGameWasLost) {
    // Black: a1, b1 | White: a2, red b2 (row 1 left open) | Black: c1, d1 wins.
    const char* lost = "a1\ncolour\nb1\nend\na2\nb2\nend\nc1\ncolour\nd1\n";
    const std::string lost_words =
        "Review: Turn 2, White's, left Black a win on row 1. What would have held: put a white "
        "stone on a1, then press End turn.";
    const std::string mark = "\u25B6 This is that turn.";
    const struct {
        const char* result;
        const char* entries;
        std::size_t at;
        std::vector<std::string> lines;
    } cases[] = {
        {"black won a line", lost, 10, {lost_words}},
        {"black won a line", lost, 0, {lost_words}},
        {"black won a line", lost, 4, {lost_words}},        // Black's End turn
        {"black won a line", lost, 5, {lost_words, mark}},  // White's a2
        {"black won a line", lost, 7, {lost_words, mark}},  // White's End turn
        {"black won a line", lost, 8, {lost_words}},        // Black's c1
        {"white resigned",
         "a1\nend\nb2\nend\nresign white\n",
         5,
         {"Review: White never left a win within one turn."}},
        {"not finished",
         "a1\nend\nb2\n",
         3,
         {"Review: Only a game won or resigned has a turn where it was lost."}},
    };
    for (const auto& c : cases) {
        const auto record = engine::read_record(
            std::string("quillane record 1\ndate: x\nblack: player\nwhite: player\nresult: ") +
            c.result + "\n\n" + c.entries);
        ASSERT_EQ(record.error, "") << c.entries;
        EXPECT_EQ(engine_review()(record.entries, c.at), c.lines) << c.entries << " at " << c.at;
    }
}

// The review shows only once R asks for it, and goes again on R: each step's frame is otherwise
// the one the game showed.
TEST_F(Replay, RShowsAndHidesTheReview) {
    const auto record = engine::read_record(
        "quillane record 1\ndate: x\nblack: player\nwhite: player\nresult: black won a line\n\n"
        "a1\ncolour\nb1\nend\na2\nb2\nend\nc1\ncolour\nd1\n");
    ASSERT_EQ(record.error, "");
    fake.batches.push_back(key_batch(Key::letter, 'r'));
    fake.batches.push_back(key_batch(Key::letter, 'r'));
    RecordSource source(record, "a game");
    EXPECT_EQ(view(source, nullptr, engine_review()), Outcome::closed);
    std::vector<bool> reviewed{false};
    for (const std::string& line : fake.log) {
        if (line == "present") {
            reviewed.push_back(false);
        } else if (line.rfind("text ", 0) == 0 && line.find(" Review: ") != std::string::npos) {
            reviewed.back() = true;
        }
    }
    ASSERT_GE(reviewed.size(), 4u);
    EXPECT_EQ(std::vector<bool>(reviewed.begin(), reviewed.begin() + 3),
              (std::vector<bool>{false, true, false}));
}

TEST(ReplaySteps, KeysLeadWhereTheySay) {
    Steps steps;
    // Two turns and a bit: a1 end | b1 c1 end | d1
    for (const Press p : {engine::cell_press(0), Press::end_turn, engine::cell_press(1),
                          engine::cell_press(2), Press::end_turn, engine::cell_press(3)}) {
        steps.add(engine::press_entry(p));
    }
    const struct {
        std::size_t at;
        Event key;
        std::size_t to;
    } cases[] = {
        {0, Event(Key::left), 0},        {0, Event(Key::right), 1},
        {6, Event(Key::right), 6},       {3, Event(Key::left), 2},
        {0, Event(Key::down), 2},        {2, Event(Key::down), 5},
        {5, Event(Key::down), 6},        {6, Event(Key::up), 5},
        {5, Event(Key::up), 2},          {3, Event(Key::up), 2},
        {1, Event(Key::up), 0},          {4, Event(Key::letter, 's'), 0},
        {1, Event(Key::letter, 'e'), 6}, {3, Event(Key::letter, 'x'), 3},
        {3, Event(Key::enter), 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(steps.after_key(c.at, c.key), c.to) << c.at;
    }
}

TEST(ReplayWords, SayWhoDidWhat) {
    EXPECT_EQ(entry_words(engine::press_entry(engine::cell_press(5)), engine::Stone::black),
              "Black: b2");
    EXPECT_EQ(entry_words(engine::press_entry(Press::end_turn), engine::Stone::white),
              "White: End turn");
    EXPECT_EQ(entry_words(engine::act_entry(engine::Act::resign, engine::Stone::white),
                          engine::Stone::black),
              "White resigned");
}

// The file a game's record is written to as it goes: its header at once, then each entry; the
// result once the game ends; a path that cannot be written is refused with the reason.
TEST(RecordFile, WrittenAsTheGameGoes) {
    const auto folder = std::filesystem::temp_directory_path() / "quillane-record-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "game.txt").string();
    const auto read = [&path] {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::string problem;
    engine::Header header;
    header.date = "2024-05-01T12:00:00Z";
    auto keeper = RecordKeeper::to_file(path, header, problem);
    ASSERT_TRUE(keeper) << problem;
    EXPECT_EQ(read(),
              "quillane record 1\ndate: 2024-05-01T12:00:00Z\nblack: player\nwhite: player\n"
              "result: not finished\n\n");
    keeper->add(engine::press_entry(engine::cell_press(0)));
    keeper->add(engine::press_entry(Press::end_turn));
    EXPECT_TRUE(read().ends_with("\n\na1\nend\n")) << read();
    keeper->add(engine::press_entry(engine::cell_press(0)));  // White's stone
    keeper->add(engine::act_entry(engine::Act::resign, engine::Stone::black));
    EXPECT_NE(read().find("result: black resigned\n"), std::string::npos) << read();
    keeper->add(engine::act_entry(engine::Act::accept, engine::Stone::white));  // cannot follow
    keeper->add(engine::act_entry(engine::Act::rematch, engine::Stone::white));
    const auto back = engine::read_record(read());
    EXPECT_EQ(back.error, "");
    EXPECT_EQ(back.entries.size(), 5u);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    keeper.reset();
    for (const std::string& bad :
         {(folder / "no" / "such" / "folder.txt").string(), folder.string()}) {
        EXPECT_FALSE(RecordKeeper::to_file(bad, header, problem)) << bad;
        EXPECT_NE(problem.find("cannot write the record " + bad + ": "), std::string::npos)
            << problem;
    }
    std::string text;
    EXPECT_FALSE(read_text_file(folder.string(), 1000, text, problem));
    EXPECT_EQ(problem, "Is a directory");
    EXPECT_FALSE(read_text_file(path, 10, text, problem));
    EXPECT_EQ(problem, "it is larger than 0 KiB");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillane::testing
