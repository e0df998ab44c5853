/*
 * Lets a frontend advance the show one frame at a time and read what each frame left. The script
 * pushes pc.frames_reached ahead while step.frame trails it as the frame handed out, so frames
 * already reached are returned without running more of the script. Views and speaker edges given
 * out last until the next step_frame, which first drops what they refer to.
 */
#include "core/app/core.h"

#include <algorithm>

namespace korva {

namespace {

// What the caller has looked at goes before the show moves on.
void forget_taken(Show& s) {
    Pc& pc = s.pc;
    auto& captured = pc.captured;
    const auto seen = std::find_if(captured.begin(), captured.end(),
                                   [&](const CapturedFrame& f) { return f.number > s.step.frame; });
    captured.erase(captured.begin(), seen);
    pc.speaker_edges.erase(
        pc.speaker_edges.begin(),
        pc.speaker_edges.begin() + static_cast<std::ptrdiff_t>(s.step.edges_taken));
    // The erase moved the first untaken edge to index 0.
    s.step.edges_taken = 0;
}

Step exit_step(const Show& s) {
    Step step;
    step.kind = StepKind::kExit;
    step.status = s.pc.exit_status;
    step.console = s.pc.console;
    return step;
}

}  // namespace

Step step_frame(Show& s) {
    forget_taken(s);
    // Frames reached by the last stage (a busy-wait can pass one before the
    // wait reaches the next) are handed out one per step, in order.
    while (s.pc.frames_reached == s.step.frame && !s.pc.exited) {
        // Noted before the stage runs, because a stage can finish by entering the next phase,
        // while the frame belongs to the phase that reached it.
        s.step.phase = s.script.phase;
        run_script_stage(s);
    }
    // No new frame here means the show has exited; frames reached before the exit are handed out
    // first.
    if (s.pc.frames_reached == s.step.frame) return exit_step(s);
    ++s.step.frame;
    return Step{StepKind::kFrame, s.step.frame, 0, {}};
}

Step run_to_frame(Show& s, uint64_t n) {
    Step step{StepKind::kFrame, s.step.frame, 0, {}};
    // An ended show reports its exit even when n is not past the current frame.
    if (s.pc.exited && s.pc.frames_reached == s.step.frame) return exit_step(s);
    while (s.step.frame < n) {
        step = step_frame(s);
        if (step.kind == StepKind::kExit) break;
    }
    return step;
}

FrameView current_frame(const Show& s) {
    const uint64_t n = s.step.frame;
    for (const CapturedFrame& f : s.pc.captured) {
        if (f.number == n) return FrameView{n, retrace_time(n), f.visible.data(), f.dac.data()};
    }
    return FrameView{n, retrace_time(n), s.pc.vram.data(), s.pc.dac.data()};
}

std::size_t key_room(const Show& s) {
    return kKeyBufferSize - s.pc.key_count;
}

bool type_key(Show& s, uint8_t code) {
    return type_key(s.pc, code);
}

void record_speaker(Show& s, bool on) {
    s.pc.record_speaker = on;
}

uint64_t sound_time(const Show& s) {
    if (s.pc.exited && s.pc.frames_reached == s.step.frame) return s.pc.now_ns;
    return retrace_time(s.step.frame);
}

std::span<const SpeakerEdge> take_speaker_edges(Show& s) {
    const auto& edges = s.pc.speaker_edges;
    const uint64_t until = sound_time(s);
    std::size_t end = s.step.edges_taken;
    while (end < edges.size() && edges[end].time_ns <= until) ++end;
    const std::span<const SpeakerEdge> taken(edges.data() + s.step.edges_taken,
                                             end - s.step.edges_taken);
    // Later edges wait for another take: with 2 taken and 5 edges due, the span covers indices 2
    // to 4 and the count becomes 5.
    s.step.edges_taken = end;
    return taken;
}

ShowPhase frame_phase(const Show& s) {
    return s.step.phase;
}

bool graphics_mode(const Show& s) {
    return s.pc.graphics_mode;
}

}  // namespace korva
