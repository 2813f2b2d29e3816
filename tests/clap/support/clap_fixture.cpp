/*
 * Caches generated test signals by frame count.
 */
#include "support/clap_fixture.h"

#include <map>

namespace claptest {

const golden::StereoSignal& testSignal(int64_t frames) {
    // Map nodes never move, so references returned earlier stay valid when another length is
    // added.
    static std::map<int64_t, golden::StereoSignal> made;
    auto found = made.find(frames);
    if (found == made.end()) found = made.emplace(frames, golden::makeTestSignal(frames)).first;
    return found->second;
}

}  // namespace claptest
