/*
 * Sends every HTTP attempt through Record while an AttemptRecorder lives. The constructor refills
 * the shared answer queue, clears earlier records and installs Record. Record stores the attempt,
 * writing a null URL or body as "(null)", then answers it.
 */
#include "tests/net/attempt_recorder.h"

namespace ravlo::test {
namespace {

std::deque<CURLcode> g_answers;
std::vector<RecordedAttempt> g_attempts;

CURLcode Record(CURL* handle, const HttpAttempt& attempt) {
    g_attempts.push_back({attempt.url ? attempt.url : "(null)", attempt.body ? attempt.body : "(null)",
                          attempt.number, attempt.fallbackDns, attempt.dnsOptionResult});
    // With no queued code left, the attempt goes to libcurl for real, which is how a recorder
    // built with no answers only observes.
    if (g_answers.empty()) return curl_easy_perform(handle);
    const CURLcode code = g_answers.front();
    g_answers.pop_front();
    return code;
}

}  // namespace

AttemptRecorder::AttemptRecorder(std::deque<CURLcode> answers) {
    g_answers = std::move(answers);
    g_attempts.clear();
    SetHttpPerform(&Record);
}

AttemptRecorder::~AttemptRecorder() { SetHttpPerform(nullptr); }

const std::vector<RecordedAttempt>& AttemptRecorder::Attempts() const { return g_attempts; }

}  // namespace ravlo::test
