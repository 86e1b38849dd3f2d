/*
 * Drives the allocator's confirmation prompt without a user. Each test sets the global threshold,
 * and a scripted reader, swapped in for the real answer source, hands out characters, counts the
 * questions and keeps the last prompt. Allocations that may be refused run behind the R error
 * guard, so a refusal comes back as a string to compare. Threshold, script and counters are shared
 * globals, so a test sets what it depends on before each request.
 */
#include <testthat.h>

#include <string>

#include "core/allocator.h"
#include "tests/r_guard.h"

namespace {
// Scripted answers for the confirmation prompt: one character per question,
// '\0' for a session that cannot answer.
const char* s_answers = "";
int s_reads = 0;
std::string s_prompt;

// The end of the script gives EOF without moving the pointer, so further questions get EOF too.
// The cast to unsigned char keeps an answer from being negative and mistaken for EOF.
int scripted_reader(const char* prompt)
{
    s_reads++;
    s_prompt = prompt;
    if (!*s_answers)
        return EOF;
    return static_cast<unsigned char>(*s_answers++);
}

struct Request {
    uint64_t size;
    void* block;
};

// When the allocation raises an R error the assignment is skipped, so `block` keeps its initial
// null and the caller's free gets a null pointer.
void request_body(void* p)
{
    Request* r = static_cast<Request*>(p);
    r->block = KOVNET_MALLOC(r->size);
}

// Requests `size` bytes with the scripted `answers`; returns the error
// message, or "" when the request succeeded (the block is freed).
std::string request(uint64_t size, const char* answers)
{
    s_answers = answers;
    s_reads = 0;
    kovnet_answer_fn previous = kovnet_set_answer_source(scripted_reader);
    Request r{size, nullptr};
    std::string message;
    bool failed = hv_raises_r_error(request_body, &r, &message);
    // The guard returns on success and on error alike, so the previous source is put back on both
    // paths.
    kovnet_set_answer_source(previous);
    KOVNET_FREE(r.block);
    return failed ? message : std::string();
}
}  // namespace

context("guarded allocator")
{
    // Catch runs this body again for each section, so the value is read anew each time and relies
    // on the restore at the end of the run before.
    uint64_t saved = g_ask_mem_alloc;

    test_that("a request of 0 bytes is null and never asks")
    {
        // With a threshold of 0 even one byte would be over it, so only the zero size can explain
        // the missing question.
        g_ask_mem_alloc = 0;
        s_reads = 0;
        kovnet_answer_fn previous = kovnet_set_answer_source(scripted_reader);
        expect_true(bool(KOVNET_MALLOC(0) == nullptr));
        kovnet_set_answer_source(previous);
        expect_true(bool(s_reads == 0));
        KOVNET_FREE(nullptr);
    }

    test_that("only a request above the threshold asks")
    {
        g_ask_mem_alloc = 1000;
        // The comparison is strict: 1000 against 1000 passes with an empty script, while 1001 asks
        // once.
        expect_true(bool(request(1000, "") == ""));
        expect_true(bool(s_reads == 0));
        expect_true(bool(request(1001, "n") == "Process stopped by user"));
        expect_true(bool(s_reads == 1));
        expect_true(
            bool(s_prompt ==
                 "A large chunk of memory is about to be allocated, 1001. Continue? (y/n) "));
        // A refusal leaves the threshold where it was.
        expect_true(bool(g_ask_mem_alloc == 1000u));
    }

    test_that("answering y raises the threshold to the request")
    {
        g_ask_mem_alloc = 1000;
        expect_true(bool(request(1500, "y") == ""));
        expect_true(bool(s_reads == 1));
        expect_true(bool(g_ask_mem_alloc == 1500u));
        // The empty script would refuse if asked, so success shows that 1500 is now covered; one
        // byte more asks again.
        expect_true(bool(request(1500, "") == ""));
        expect_true(bool(s_reads == 0));
        expect_true(bool(request(1501, "n") == "Process stopped by user"));
    }

    test_that("any answer but a lower-case y stops the call")
    {
        const char* refusals[] = {"Y", "n", "\n"};
        g_ask_mem_alloc = 10;
        for (int i = 0; i < 3; i++)
            expect_true(bool(request(11, refusals[i]) == "Process stopped by user"));
    }

    test_that("a session that cannot answer is refused with the way to allow the request")
    {
        g_ask_mem_alloc = 10;
        std::string message = request(11, "");
        expect_true(bool(s_reads == 1));
        // rfind with position 0 matches only at the start, which makes this a prefix test.
        expect_true(bool(message.rfind("Process stopped by user: a request of 11 bytes", 0) == 0));
        expect_true(bool(message.find("hvMemoryThreshold(11)") != std::string::npos));
        expect_true(bool(g_ask_mem_alloc == 10u));
        g_ask_mem_alloc = KOVNET_ASK_NEVER;
        expect_true(bool(request(11, "") == ""));
        expect_true(bool(s_reads == 0));
    }

    test_that("a huge request is asked with its full size and the threshold takes it")
    {
        // Refused, so nothing of this size is allocated.
        g_ask_mem_alloc = 100;
        // This is 12884901904. Cut to 32 bits it would be 16, which is under the threshold of 100,
        // and no question would come.
        uint64_t size = (static_cast<uint64_t>(3) << 32) + 16;
        expect_true(bool(request(size, "n") == "Process stopped by user"));
        expect_true(bool(s_prompt.find(std::to_string(size) + ". Continue?") != std::string::npos));
        expect_true(bool(g_ask_mem_alloc == 100u));
        g_ask_mem_alloc = 100;
        s_answers = "y";
        kovnet_answer_fn previous = kovnet_set_answer_source(scripted_reader);
        // The confirmation is called directly, so consent to 12 GB can be tested without
        // allocating it.
        kovnet_confirm_request(size);
        kovnet_set_answer_source(previous);
        expect_true(bool(g_ask_mem_alloc == size));
        // A total beyond 64 bits asks, and consent keeps the question on.
        g_ask_mem_alloc = 100;
        s_answers = "y";
        previous = kovnet_set_answer_source(scripted_reader);
        kovnet_confirm_request(UINT64_MAX);
        kovnet_set_answer_source(previous);
        // The threshold stops one below the value that turns the question off.
        expect_true(bool(g_ask_mem_alloc == KOVNET_ASK_NEVER - 1));
    }

    test_that("the question is about everything held, not the one request")
    {
        uint64_t before = kovnet_held_bytes();
        g_ask_mem_alloc = before + 1000;
        void* held = KOVNET_MALLOC(600);
        expect_true(bool(kovnet_held_bytes() == before + 600));
        // 600 held plus 500 asked makes 1100 over the starting level, above the limit of 1000. The
        // 400 tried next lands exactly on the limit and passes.
        std::string message = request(500, "");
        expect_true(
            bool(message.find("a request of 500 bytes would bring the memory this call "
                              "holds to " +
                              std::to_string(before + 1100) + " bytes") != std::string::npos));
        expect_true(bool(s_prompt.find(std::to_string(before + 1100) + ". Continue?") !=
                         std::string::npos));
        expect_true(bool(request(400, "") == ""));
        expect_true(bool(kovnet_within_threshold(400) && !kovnet_within_threshold(401)));
        // Consent covers the total it was asked for.
        expect_true(bool(request(500, "y") == ""));
        expect_true(bool(g_ask_mem_alloc == before + 1100));
        KOVNET_FREE(held);
        expect_true(bool(kovnet_held_bytes() == before));
        // With the 600 released, the whole raised limit of 1100 is open to a single request.
        expect_true(bool(request(1100, "") == ""));
        expect_true(bool(kovnet_within_threshold(1100) && !kovnet_within_threshold(1101)));
    }

    test_that("nothing is held between calls")
    {
        // The test allocates nothing itself, so a nonzero count would be left over from code that
        // ran before it.
        expect_true(bool(kovnet_held_bytes() == 0));
    }

    test_that("the threshold starts at 4000000000 bytes")
    {
        expect_true(bool(saved == 4000000000u));
    }

    // expect_true records a failure and carries on, so this line is reached after failed checks as
    // well.
    g_ask_mem_alloc = saved;
}
