// The writer of video_writer.h as the program has it: every call goes to
// the video module, which is loaded by the first video a run starts.
#include <memory>
#include <string>

#include "frontends/loader/modules.h"
#include "outputs/video/module/api.h"
#include "outputs/video/video_writer.h"

namespace korva {

namespace {

// Size of the buffers the module writes its failure reasons into; it is passed with each of them.
constexpr std::size_t kErrorBytes = 1024;

// Fetches the module's function table and compares its version before anything else in it is used,
// because the module is a file of its own and may not match the program. On failure it returns
// null with a reason that starts with "video: ".
const KorvaVideoApi* video_api(std::string& error) {
    const auto entry =
        reinterpret_cast<KorvaVideoApiEntry>(module_entry(kVideoModule, "korva_video_api", error));
    if (entry == nullptr) {
        error = "video: " + error;
        return nullptr;
    }
    const KorvaVideoApi* api = entry();
    if (api == nullptr || api->version != kKorvaVideoApiVersion) {
        error = std::string("video: ") + kVideoModule + " is of another version of the program";
        return nullptr;
    }
    return api;
}

}  // namespace

// What the writer keeps on this side: the function table, the module's opaque handle and a copy of
// the settings. VideoWriter::start fills in all three before a VideoWriter exists, so the methods
// use them without checking.
struct VideoWriter::State {
    const KorvaVideoApi* api = nullptr;
    void* writer = nullptr;
    VideoSettings settings;
};

VideoWriter::VideoWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Loads the module, has it start a writer and only then builds the object around the handle.
// Either step can fail, which gives null with the reason in `error`, so a caller never holds a
// half-started writer.
std::unique_ptr<VideoWriter> VideoWriter::start(const VideoSettings& settings, std::string& error) {
    const KorvaVideoApi* api = video_api(error);
    if (api == nullptr) return nullptr;
    char why[kErrorBytes] = {};
    // Enums and the bool cross to the module as plain integers. The path is only borrowed from
    // `settings`, which outlives the call.
    const KorvaVideoStart start{settings.path.c_str(),
                                static_cast<uint8_t>(settings.format),
                                settings.size.width,
                                settings.size.height,
                                settings.live ? 1 : 0,
                                settings.queue_frames,
                                static_cast<uint8_t>(settings.rate)};
    void* writer = api->start(&start, why, sizeof why);
    if (writer == nullptr) {
        error = why;
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->api = api;
    state->writer = writer;
    state->settings = settings;
    return std::unique_ptr<VideoWriter>(new VideoWriter(std::move(state)));
}

VideoWriter::~VideoWriter() {
    // The handle goes back to the module that made it. This has to happen while State is still
    // alive, and state_ is released only after this body.
    if (state_) state_->api->destroy(state_->writer);
}

// The module answers with nonzero for yes. `error` is written only on false, so a caller's earlier
// text survives a success.
bool VideoWriter::ready(std::string& error) {
    char why[kErrorBytes] = {};
    if (state_->api->ready(state_->writer, why, sizeof why) != 0) return true;
    error = why;
    return false;
}

VideoAdd VideoWriter::add_frame(const uint8_t* visible, const uint8_t* dac,
                                std::span<const int16_t> samples) {
    // The number returned is cast straight to VideoAdd, so the module must use the same values as
    // that enum.
    return static_cast<VideoAdd>(
        state_->api->add_frame(state_->writer, visible, dac, samples.data(), samples.size()));
}

void VideoWriter::mark_chapter(std::string_view title, bool continued) {
    // A string_view need not end in a zero byte, so a string is made for the C interface; the
    // temporary lives until the call returns.
    state_->api->mark_chapter(state_->writer, std::string(title).c_str(), continued ? 1 : 0);
}

VideoAdd VideoWriter::add_samples(std::span<const int16_t> samples) {
    return static_cast<VideoAdd>(
        state_->api->add_samples(state_->writer, samples.data(), samples.size()));
}

void VideoWriter::close() {
    state_->api->close(state_->writer);
}

bool VideoWriter::done() const {
    return state_->api->done(state_->writer) != 0;
}

bool VideoWriter::wait(std::string& error) {
    char why[kErrorBytes] = {};
    if (state_->api->wait(state_->writer, why, sizeof why) != 0) return true;
    error = why;
    return false;
}

void VideoWriter::hurry() {
    state_->api->hurry(state_->writer);
}

VideoResult VideoWriter::finish(int64_t limit_ms) {
    char why[kErrorBytes] = {};
    VideoResult r;
    // The module stores the frame count directly in the result. Its reason is copied only for
    // kFailed, so `error` stays empty for the other ends.
    r.end = static_cast<VideoEnd>(
        state_->api->finish(state_->writer, limit_ms, &r.frames, why, sizeof why));
    if (r.end == VideoEnd::kFailed) r.error = why;
    return r;
}

const VideoSettings& VideoWriter::settings() const {
    return state_->settings;
}

uint64_t VideoWriter::frames() const {
    return state_->api->frames(state_->writer);
}

}  // namespace korva
