// ai_http.cpp: one HTTPS POST through libcurl, certificates verified against the
// system store, with connect and overall timeouts so that a stalled server ends
// as a failure. Nothing is traced: the headers carry the key.
#include <curl/curl.h>

#include <mutex>

#include "assistant/ai_request.h"

namespace {

// Handed to collect through CURLOPT_WRITEDATA. `too_large` lets the caller tell a reply cut off on
// purpose from another failed transfer.
struct ReplyBuffer {
    std::string* body = nullptr;
    uint64_t cap = 0;
    bool too_large = false;
};

// libcurl calls this once for each piece of the body as it arrives. Any return value other than
// the piece's size makes the transfer fail.
size_t collect(char* data, size_t size, size_t count, void* user) {
    ReplyBuffer* out = static_cast<ReplyBuffer*>(user);
    size_t n = size * count;
    // Tested before appending, so the body never grows past the cap; a reply of exactly `cap`
    // bytes still passes.
    if (out->body->size() + n > out->cap) {
        out->too_large = true;
        return 0;  // aborts the transfer
    }
    out->body->append(data, n);
    return n;
}

}  // namespace

AiHttpResponse ai_http_post(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
                            const AiHttpSettings& settings) {
    // Request threads can arrive here together, and libcurl's global setup must run once before
    // the first handle is made.
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    AiHttpResponse response;
    CURL* curl = curl_easy_init();
    if (!curl) {
        response.transport_error = "could not start the HTTP client";
        return response;
    }
    curl_slist* list = nullptr;
    for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
    char error[CURL_ERROR_SIZE] = {};
    ReplyBuffer buffer{&response.body, settings.max_reply_bytes, false};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer and does not copy the bytes, so `body` must live until the
    // transfer ends. The explicit size spares it from looking for a terminator.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)body.size());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // timeouts without signals: this is a worker thread
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings.connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, settings.total_timeout_ms);
    // A redirect comes back as a plain status, so the headers with the key are not sent on to
    // another address.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Loopback servers are reached directly even when the environment names a proxy.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    if (!settings.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.ca_file.c_str());
    CURLcode code = curl_easy_perform(curl);
    // An HTTP error such as 404 still counts as CURLE_OK and is reported through the status; this
    // branch is for transfers that failed.
    if (code != CURLE_OK) {
        // Asked first, because libcurl itself would report just a write error here.
        if (buffer.too_large) response.transport_error = "the reply is larger than " + std::to_string(settings.max_reply_bytes) + " bytes";
        else response.transport_error = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
        // Drops a partly received body, so nobody reads it as a reply.
        response.body.clear();
    } else {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        response.status = status;
    }
    // The handle uses the header list during the transfer, so it is freed only now.
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return response;
}
