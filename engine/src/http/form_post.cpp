#include "http/form_post.h"

#include <memory>
#include <string>

#include "norvcore/norv_api.h"
#include "text/utf8.h"
#include "transfer/curl_session.h"

namespace {

struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using MimeHandle = std::unique_ptr<curl_mime, MimeDeleter>;

size_t collectReply(char* data, size_t size, size_t count, void* target) {
    auto& reply = *static_cast<std::string*>(target);
    const size_t length = size * count;
    // Taking less than delivered makes libcurl end the transfer with an error.
    if (length > norv::http::kReplyLimitBytes - reply.size()) return 0;
    reply.append(data, length);
    return length;
}

// The file as part "file", then every field with its raw value, in name order;
// null when the file cannot be read, so that nothing is sent.
MimeHandle multipartForm(CURL* easy, const char* file, const RequestParamList* list) {
    MimeHandle mime(curl_mime_init(easy));
    if (!mime) return nullptr;
    curl_mimepart* filePart = curl_mime_addpart(mime.get());
    if (!filePart || curl_mime_name(filePart, "file") != CURLE_OK ||
        curl_mime_filedata(filePart, file) != CURLE_OK)
        return nullptr;
    if (!list) return mime;
    for (const auto& [name, value] : list->Fields()) {
        const std::string nameBytes = norv::text::toUtf8(name);
        const std::string valueBytes = norv::text::toUtf8(value);
        curl_mimepart* part = curl_mime_addpart(mime.get());
        if (!part || curl_mime_name(part, nameBytes.c_str()) != CURLE_OK ||
            curl_mime_data(part, valueBytes.data(), valueBytes.size()) != CURLE_OK)
            return nullptr;
    }
    return mime;
}

}  // namespace

std::wstring NorvAPI::POST(const wchar_t* url, const RequestParamList* list, const char* file) {
    using namespace norv;
    if (!url) return {};
    // Declared first so that the handle that uses the form goes first.
    MimeHandle form;
    transfer::EasyHandle easy = transfer::newEasy();
    if (!easy) return {};

    const std::string target = text::toUtf8(url);
    std::string body;
    std::string reply;
    curl_easy_setopt(easy.get(), CURLOPT_URL, target.c_str());
    transfer::applyRequestDefaults(easy.get());
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, http::kConnectTimeoutSeconds);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, http::kTimeoutSeconds);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collectReply);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &reply);

    if (file) {
        form = multipartForm(easy.get(), file, list);
        if (!form) return {};
        curl_easy_setopt(easy.get(), CURLOPT_MIMEPOST, form.get());
    } else {
        if (list) body = text::toUtf8(list->Format());
        curl_easy_setopt(easy.get(), CURLOPT_POST, 1L);
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(body.size()));
    }

    // A reply cut short (time-out, dropped connection, over the limit) is no
    // reply; an error page that arrived whole is returned as it came.
    if (curl_easy_perform(easy.get()) != CURLE_OK) return {};
    return text::fromUtf8(reply);
}
