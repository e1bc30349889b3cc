// MIDI from a controller: the parser's reading of what controllers really
// send, and the queue that carries events off the audio thread.
#include "audio/midi/event_queue.h"
#include "audio/midi/midi_parser.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using midi::Event;
using Kind = midi::Event::Kind;

namespace {

// A split of 0 feeds all bytes in one call; otherwise each call gets at most that many, the last
// one perhaps fewer. One parser serves all the calls, so a message cut between them relies on the
// state it keeps.
std::vector<Event> parse(const std::vector<uint8_t>& bytes, size_t split = 0) {
    midi::Parser parser;
    std::vector<Event> out;
    auto emit = [&](const Event& e) { out.push_back(e); };
    if (split == 0) {
        parser.feed(bytes.data(), bytes.size(), emit);
    } else {
        for (size_t at = 0; at < bytes.size(); at += split)
            parser.feed(bytes.data() + at, std::min(split, bytes.size() - at), emit);
    }
    return out;
}

// Channels count from 0 here, as in the low four bits of a status byte: 0xBF is channel 16 to a
// musician and 15 in the event.
Event cc(uint8_t ch, uint8_t n, uint8_t v) {
    return {Kind::controlChange, ch, n, v};
}
Event on(uint8_t ch, uint8_t n, uint8_t v) {
    return {Kind::noteOn, ch, n, v};
}
Event off(uint8_t ch, uint8_t n, uint8_t v) {
    return {Kind::noteOff, ch, n, v};
}

// Each case lists raw bytes and the exact events they must give, so an extra event fails as surely
// as a missing one. In the running status case, 0xB2 is sent once and the three data pairs after
// it each become a control change on channel 2.
TEST(MidiParserTest, ReadsWhatControllersSend) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<Event> events;
    } cases[] = {
        {"a control change", {0xB0, 7, 100}, {cc(0, 7, 100)}},
        {"channel 16", {0xBF, 1, 2}, {cc(15, 1, 2)}},
        {"running status", {0xB2, 7, 1, 7, 2, 8, 3}, {cc(2, 7, 1), cc(2, 7, 2), cc(2, 8, 3)}},
        {"note on, then off as velocity 0",
         {0x90, 36, 127, 36, 0},
         {on(0, 36, 127), off(0, 36, 0)}},
        {"note off", {0x81, 40, 64}, {off(1, 40, 64)}},
        {"clock inside a message", {0xB0, 0xF8, 7, 0xFE, 90}, {cc(0, 7, 90)}},
        {"SysEx skipped, running status gone after it",
         {0xB0, 7, 1, 0xF0, 0x7E, 7, 9, 0xF7, 7, 5, 0xB0, 7, 6},
         {cc(0, 7, 1), cc(0, 7, 6)}},
        {"a SysEx cut short by a status byte", {0xF0, 1, 2, 0x90, 60, 1}, {on(0, 60, 1)}},
        {"program change and pressure skipped", {0xC0, 5, 0xD0, 9, 0xB0, 1, 2}, {cc(0, 1, 2)}},
        {"pitch bend and aftertouch skipped",
         {0xE0, 0, 64, 0xA0, 60, 5, 0xB0, 1, 2},
         {cc(0, 1, 2)}},
        {"song position ends running status", {0xB0, 7, 1, 0xF2, 0, 0, 7, 2}, {cc(0, 7, 1)}},
        {"data with no status", {7, 100, 0xB0, 7, 9}, {cc(0, 7, 9)}},
        {"a 14-bit pair arrives as its two controllers",
         {0xB0, 7, 64, 39, 3},
         {cc(0, 7, 64), cc(0, 39, 3)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.bytes), c.events) << c.what;
        // Splitting after every byte puts a call boundary inside each message, so status and first
        // data byte must survive from one call to the next.
        EXPECT_EQ(parse(c.bytes, 1), c.events) << c.what << ", one byte per call";
    }
}

TEST(MidiQueueTest, AFullQueueDropsAndCountsTheRest) {
    midi::EventQueue<Event, 8> queue;
    // All 8 slots are usable: values 0 to 7 go in, while 8 and 9 are refused and leave the queued
    // ones as they were.
    for (uint8_t v = 0; v < 10; ++v) EXPECT_EQ(queue.push(cc(0, 1, v)), v < 8) << int(v);
    EXPECT_EQ(queue.dropped(), 2u);
    std::vector<uint8_t> got;
    EXPECT_EQ(queue.drain([&](const Event& e) { got.push_back(e.value); }), 8u);
    EXPECT_EQ(got, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(queue.drain([](const Event&) {}), 0u);
    EXPECT_TRUE(queue.push(cc(0, 1, 99))) << "room again once drained";

    // A consumer with room for two leaves the rest for its next drain.
    EXPECT_TRUE(queue.push(cc(0, 1, 100)));
    EXPECT_TRUE(queue.push(cc(0, 1, 101)));
    got.clear();
    // Returning false refuses the event, which stays queued and is not counted. With 99, 100 and
    // 101 waiting, the first drain takes two and is offered 101 in vain; the second starts with
    // 101.
    const auto twoAtATime = [&] {
        int room = 2;
        return queue.drain([&](const Event& e) {
            if (room-- == 0) return false;
            got.push_back(e.value);
            return true;
        });
    };
    EXPECT_EQ(twoAtATime(), 2u);
    EXPECT_EQ(twoAtATime(), 1u);
    EXPECT_EQ(got, (std::vector<uint8_t>{99, 100, 101}));
}

// Run under ThreadSanitizer too: the audio thread pushes while the main
// thread drains.
TEST(MidiQueueTest, EveryEventCrossesInOrderBetweenTwoThreads) {
    midi::EventQueue<Event, 64> queue;
    constexpr int kEvents = 20000;
    std::thread producer([&] {
        for (int i = 0; i < kEvents; ++i) {
            // The fields are derived from i, so the consumer can rebuild the expected event from
            // its own count. The pattern repeats only after 16 * 128 = 2048 events, far more than
            // the queue's 64, so a skipped or swapped neighbour shows up.
            const Event e = cc(uint8_t(i % 16), uint8_t((i / 16) % 128), uint8_t(i % 128));
            while (!queue.push(e)) std::this_thread::yield();
        }
    });
    int next = 0;
    bool inOrder = true;
    while (next < kEvents) {
        queue.drain([&](const Event& e) {
            // Once false it stays false, so one mismatch anywhere is still reported after the
            // loop.
            inOrder = inOrder &&
                      e == cc(uint8_t(next % 16), uint8_t((next / 16) % 128), uint8_t(next % 128));
            ++next;
        });
        std::this_thread::yield();
    }
    // A std::thread must be joined before it is destroyed, or the program terminates, so this
    // comes ahead of the checks.
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(next, kEvents);
}

} // namespace
