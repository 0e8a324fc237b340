// The frame pacer: what may go out while the terminal has not proved what it
// was sent, the states held back with their bells, and, on links simulated
// to the byte (a rate and a delay each way, with a terminal at the far end
// that answers each question once it has taken in what came before it),
// that a thin link is never more than a frame behind (beyond what its round
// trip holds: a queue drains) while a fat, long one gets every frame and
// shows the last state within a round trip.
#include "console/tty/frame_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace {

using vorn::FramePacer;
using Clock = FramePacer::Clock;
using std::chrono::duration;
using std::chrono::milliseconds;

const Clock::time_point t0{std::chrono::seconds(100)};

TEST(FramePacerTest, AFrameWaitsForTheProofOfTheLastUntilTheWindowIsMeasured) {
  FramePacer pacer;
  EXPECT_TRUE(pacer.MayGo(0));
  EXPECT_TRUE(pacer.MayGo(5000)) << "output no question proves is not waited for";
  pacer.Asked(7000, t0, /*probe=*/false, 2000);
  EXPECT_FALSE(pacer.MayGo(7000));
  pacer.Proved(7000, t0 + milliseconds(5));
  EXPECT_TRUE(pacer.MayGo(7000));
  // A proof given up lets the next frame go; so do proofs forgotten.
  pacer.Asked(9000, t0, false, 2000);
  pacer.GaveUp(9000);
  EXPECT_TRUE(pacer.MayGo(9000));
  pacer.Asked(11000, t0, false, 2000);
  pacer.Forget();
  EXPECT_TRUE(pacer.MayGo(11000));
}

TEST(FramePacerTest, AnAnswerProvesEverythingAskedBeforeIt) {
  FramePacer pacer;
  pacer.Asked(100, t0, false, 100);
  pacer.Asked(200, t0, false, 100);
  pacer.Asked(300, t0, false, 100);
  pacer.Proved(200, t0 + milliseconds(1));
  EXPECT_FALSE(pacer.ProbeThisFrame(300)) << "the third is still on its way";
  pacer.Proved(300, t0 + milliseconds(2));
  EXPECT_TRUE(pacer.ProbeThisFrame(300)) << "nothing is";
}

TEST(FramePacerTest, TheStatesHeldBackAreMergedBellsAndAll) {
  // Up at the top twice while the terminal is behind: the merged state
  // rings, once its frame goes.
  FramePacer pacer;
  EXPECT_FALSE(pacer.HeldBack());
  pacer.HoldBack(1);
  pacer.HoldBack(0);
  pacer.HoldBack(1);
  EXPECT_TRUE(pacer.HeldBack());
  EXPECT_EQ(pacer.TakeHeldBack(), 2);
  EXPECT_FALSE(pacer.HeldBack());
  EXPECT_EQ(pacer.TakeHeldBack(), 0);
}

TEST(FramePacerTest, TheWindowIsALittleOverTwiceWhatTheLinkCarriesInItsRoundTrip) {
  // A probe answered after 100 ms and the frame's 2,000 bytes 35 ms after
  // it: 57,000 bytes a second, a 100 ms round trip.
  FramePacer pacer;
  EXPECT_TRUE(pacer.ProbeThisFrame(0));
  pacer.Asked(3, t0, /*probe=*/true);
  pacer.Asked(2006, t0, /*probe=*/false, 2003);
  pacer.Proved(3, t0 + milliseconds(100));
  pacer.Proved(2006, t0 + milliseconds(135));
  ASSERT_TRUE(pacer.RoundTrip().has_value());
  EXPECT_EQ(*pacer.RoundTrip(), milliseconds(100));
  ASSERT_TRUE(pacer.BytesPerSecond().has_value());
  EXPECT_NEAR(*pacer.BytesPerSecond(), 2003 / 0.035, 1);
  EXPECT_NEAR(static_cast<double>(pacer.Window()), 2.25 * 2003 / 0.035 * 0.1, 2);
  // Up to the window, frames go without waiting for their proofs.
  std::uint64_t mark = 2006;
  for (int frame = 1; frame <= 5; ++frame) {
    mark += 2003;
    pacer.Asked(mark, t0 + milliseconds(140 + frame), false, 2003);
    EXPECT_TRUE(pacer.MayGo(mark)) << frame << " frames on their way";
  }
  mark += 2003;
  pacer.Asked(mark, t0 + milliseconds(150), false, 2003);
  EXPECT_FALSE(pacer.MayGo(mark));
}

TEST(FramePacerTest, AnswersThatComeTogetherMeasureOnlyWhatTheyProved) {
  // A terminal that answers on a clock of its own sends the probe's answer
  // and the proof's together, which says nothing of the link: what is known
  // is that a frame got through in a round trip, and the window lets a
  // second one go to see whether more would.
  FramePacer pacer;
  pacer.Asked(3, t0, true);
  pacer.Asked(2006, t0, false, 2003);
  pacer.Proved(3, t0 + milliseconds(30));
  pacer.Proved(2006, t0 + milliseconds(30));
  EXPECT_NEAR(*pacer.BytesPerSecond(), 2006 / 0.030, 1);
  pacer.Asked(4009, t0 + milliseconds(31), false, 2003);
  EXPECT_TRUE(pacer.MayGo(4009));
  pacer.Asked(6012, t0 + milliseconds(32), false, 2003);
  EXPECT_FALSE(pacer.MayGo(6012));
}

TEST(FramePacerTest, ARateIsMeasuredOverTheLongerOfTheWritingAndTheProving) {
  // Frames written 200 ms apart, as keys come: the second and third proofs
  // come close together, but the bytes they prove went out over 200 ms,
  // and the link is known to carry no more than that.
  FramePacer pacer;
  pacer.Asked(1000, t0, false, 1000);
  pacer.Asked(2000, t0 + milliseconds(10), false, 1000);
  pacer.Proved(1000, t0 + milliseconds(100));
  pacer.Asked(3000, t0 + milliseconds(200), false, 1000);
  pacer.Proved(2000, t0 + milliseconds(190));
  pacer.Proved(3000, t0 + milliseconds(201));
  ASSERT_TRUE(pacer.BytesPerSecond().has_value());
  EXPECT_NEAR(*pacer.BytesPerSecond(), 2000 / 0.190, 1)
      << "the 2,000 bytes the third proof covers went out over 200 ms, not 101";
}

TEST(FramePacerTest, TheRoundTripIsTheLeastSeenAndAProofGivenUpIsNoLongerWaitedFor) {
  // A probe that waited behind output measures the queue, not the link.
  FramePacer pacer;
  pacer.RoundTripSeen(milliseconds(300));
  pacer.RoundTripSeen(milliseconds(100));
  pacer.RoundTripSeen(milliseconds(250));
  EXPECT_EQ(pacer.RoundTrip(), milliseconds(100));
  // 20,000 bytes a second: a window of 4,500 bytes. A big frame whose proof
  // is given up is shown or lost, either way no longer on the link: what is
  // unproved is what came after it.
  pacer.Asked(2000, t0, false, 2000);
  pacer.Proved(2000, t0 + milliseconds(100));
  ASSERT_NEAR(static_cast<double>(pacer.Window()), 4500, 2);
  pacer.Asked(12000, t0 + milliseconds(110), false, 10000);
  pacer.Asked(13000, t0 + milliseconds(120), false, 1000);
  EXPECT_FALSE(pacer.MayGo(13000));
  pacer.GaveUp(12000);
  EXPECT_TRUE(pacer.MayGo(13000));
}

TEST(FramePacerTest, WhileOutputQueuesOnTheLinkTheWindowIsItsRoundTripAlone) {
  // Measured: a 100 ms round trip, 10,000 bytes a second. A proof that came
  // its round trip and its frame's time late has waited behind others:
  // the window lets the queue drain, and grows again once proofs come in
  // time.
  FramePacer pacer;
  pacer.Asked(3, t0, true);
  pacer.Asked(1003, t0, false, 1000);
  pacer.Proved(3, t0 + milliseconds(100));
  pacer.Proved(1003, t0 + milliseconds(200));
  EXPECT_NEAR(static_cast<double>(pacer.Window()), 2.25 * 10000 * 0.1, 2);
  pacer.Asked(2003, t0 + milliseconds(200), false, 1000);
  pacer.Proved(2003, t0 + milliseconds(200 + 100 + 100 + 200));  // 200 ms in a queue
  EXPECT_NEAR(static_cast<double>(pacer.Window()), 10000 * 0.1, 2);
  pacer.Asked(3003, t0 + milliseconds(600), false, 1000);
  pacer.Proved(3003, t0 + milliseconds(600 + 100 + 100 + 10));
  EXPECT_NEAR(static_cast<double>(pacer.Window()), 2.25 * 10000 * 0.1, 2);
}

TEST(FramePacerTest, ProbesGoOnlyWhereNothingIsUnprovedAndThenNowAndThen) {
  FramePacer pacer;
  pacer.Asked(100, t0, false, 100);
  EXPECT_FALSE(pacer.ProbeThisFrame(100)) << "the answer would come after the proof's";
  pacer.Proved(100, t0 + milliseconds(1));
  std::uint64_t mark = 100;
  int probes = 0;
  for (int frame = 0; frame < 64; ++frame) {
    const bool probe = pacer.ProbeThisFrame(mark);
    if (probe) {
      ++probes;
      pacer.Asked(mark + 3, t0, true);
      pacer.Asked(mark + 103, t0, false, 100);
      pacer.Proved(mark + 3, t0 + milliseconds(10));
      pacer.Proved(mark + 103, t0 + milliseconds(12));
    }
    mark += 103;
  }
  // The first four, then one in sixteen.
  EXPECT_EQ(probes, 4 + 60 / 16);
}

// A link simulated to the byte, and a key held down at its near end.
struct Link {
  double rate;              // bytes a second
  Clock::duration one_way;  // each way
  const char* name;
};

struct Held {
  std::size_t frame_bytes;  // a key's frame, its questions not counted
  const char* name;
};

struct HeldRun {
  int frames = 0;                     // frames written
  int held_back = 0;                  // keys whose state waited for the next frame
  int most_unproved_frames = 0;       // frames on their way at once, at most
  Clock::duration last_state_late{};  // from the last key to its state on the terminal
};

HeldRun HoldAKey(const Link& link, const Held& held, int keys) {
  constexpr std::size_t kQuestion = 3;
  const Clock::duration gap = milliseconds(50);
  FramePacer pacer;
  std::uint64_t written = 0;
  Clock::time_point link_free = t0;
  // Answers on their way back: when each comes, and the question's mark.
  std::multimap<Clock::time_point, std::pair<std::uint64_t, int>> answers;  // mark, state
  std::map<std::uint64_t, int> state_of_proof;
  int newest_state = 0, sent_state = 0, shown_state = 0;
  Clock::time_point last_key{}, last_shown{};
  HeldRun run;
  auto carried = [&](std::size_t bytes, Clock::time_point now) {
    const auto start = std::max(now, link_free);
    link_free = start + std::chrono::duration_cast<Clock::duration>(
                            duration<double>(static_cast<double>(bytes) / link.rate));
    return link_free + link.one_way;  // all of it on the terminal
  };
  auto send = [&](Clock::time_point now) {
    if (!pacer.MayGo(written)) {
      pacer.HoldBack(0);
      ++run.held_back;
      return;
    }
    pacer.TakeHeldBack();
    if (pacer.ProbeThisFrame(written)) {
      written += kQuestion;
      pacer.Asked(written, now, true);
      answers.emplace(carried(kQuestion, now) + link.one_way, std::pair{written, -1});
    }
    written += held.frame_bytes + kQuestion;
    pacer.Asked(written, now, false, held.frame_bytes + kQuestion);
    answers.emplace(carried(held.frame_bytes + kQuestion, now) + link.one_way,
                    std::pair{written, newest_state});
    sent_state = newest_state;
    ++run.frames;
    run.most_unproved_frames = std::max(
        run.most_unproved_frames,
        static_cast<int>(std::count_if(answers.begin(), answers.end(),
                                       [](const auto& a) { return a.second.second >= 0; })));
  };
  // The start's questions: a round trip on the idle link.
  pacer.RoundTripSeen(2 * link.one_way +
                      duration_cast<Clock::duration>(duration<double>(6 / link.rate)));
  Clock::time_point now = t0;
  for (int key = 1; key <= keys || !answers.empty();) {
    const Clock::time_point next_key = key <= keys ? t0 + key * gap : Clock::time_point::max();
    const Clock::time_point next_answer =
        answers.empty() ? Clock::time_point::max() : answers.begin()->first;
    if (next_key <= next_answer) {
      now = next_key;
      newest_state = key;
      last_key = now;
      send(now);
      ++key;
    } else {
      now = next_answer;
      auto [mark, state] = answers.begin()->second;
      answers.erase(answers.begin());
      pacer.Proved(mark, now);
      // The proof's answer leaves the terminal as it shows its frame.
      if (state >= 0 && state > shown_state) {
        shown_state = state;
        last_shown = now - link.one_way;
      }
      if (pacer.HeldBack() && pacer.MayGo(written)) send(now);
    }
  }
  EXPECT_EQ(shown_state, keys) << "the last state is shown";
  EXPECT_EQ(sent_state, keys);
  run.last_state_late = last_shown - last_key;
  return run;
}

double Seconds(Clock::duration d) { return duration<double>(d).count(); }

TEST(FramePacerTest, AThinLinkIsNeverMoreThanAFrameBehind) {
  const Held page{2000, "PgDn"}, line{100, "Down"};
  for (const Link& link :
       {Link{2400, milliseconds(0), "2,400 B/s"}, Link{9600, milliseconds(0), "9,600 B/s"},
        Link{9600, milliseconds(50), "9,600 B/s, 100 ms round trip"},
        Link{9600, milliseconds(150), "9,600 B/s, 300 ms round trip"}}) {
    for (const Held& held : {page, line}) {
      SCOPED_TRACE(std::string(link.name) + ", held " + held.name);
      const double frame_time = static_cast<double>(held.frame_bytes) / link.rate;
      if (frame_time < 0.05 && link.one_way == milliseconds(0)) continue;  // it carries them all
      HeldRun run = HoldAKey(link, held, 100);
      // A frame, and what the window holds beyond it: what the link
      // carries in its round trip, a little over twice that at most.
      const double round_trip_frames =
          2 * Seconds(link.one_way) * link.rate / static_cast<double>(held.frame_bytes);
      EXPECT_LE(run.most_unproved_frames, 1 + static_cast<int>(2.25 * round_trip_frames));
      EXPECT_GT(run.held_back, 0) << "states merged";
      // The last state comes at most a frame after the one on its way.
      EXPECT_LE(Seconds(run.last_state_late), 3 * Seconds(link.one_way) + 2 * frame_time + 0.01);
    }
  }
}

TEST(FramePacerTest, AFatLongLinkGetsEveryFrameAndTheLastStateWithinARoundTrip) {
  for (const Link& link : {Link{57600, milliseconds(50), "57,600 B/s, 100 ms round trip"},
                           Link{57600, milliseconds(150), "57,600 B/s, 300 ms round trip"},
                           Link{1e7, milliseconds(40), "10 MB/s, 80 ms round trip"}}) {
    for (const Held& held : {Held{2000, "PgDn"}, Held{100, "Down"}}) {
      SCOPED_TRACE(std::string(link.name) + ", held " + held.name);
      HeldRun run = HoldAKey(link, held, 100);
      // A few keys merge while the link is measured, then none.
      EXPECT_GE(run.frames, 90);
      const double frame_time = static_cast<double>(held.frame_bytes + 6) / link.rate;
      EXPECT_LE(Seconds(run.last_state_late), 2 * Seconds(link.one_way) + frame_time + 0.001);
    }
  }
}

TEST(FramePacerTest, ALocalTerminalIsWaitedForAFrameAtATime) {
  // Answers in a tenth of a millisecond, on the terminal's own clock: no
  // frame goes ahead of the last one's proof.
  HeldRun run = HoldAKey(Link{1e9, std::chrono::microseconds(50), "local"}, Held{2000, "PgDn"}, 50);
  EXPECT_EQ(run.most_unproved_frames, 1);
  EXPECT_EQ(run.frames, 50);
}

}  // namespace
