// The crash report's form read piece by piece: wherever the pieces are cut,
// the fields and the file come out the same.
#include "serve/multipart_reader.h"

#include <gtest/gtest.h>

namespace {

using kestrow::server::MultipartReader;

constexpr char kType[] = "multipart/form-data; boundary=\"b0und\"";

std::string form(const std::string& file) {
    return "preamble\r\n--b0und\r\nContent-Disposition: form-data; name=\"pid\"\r\n\r\n7\r\n"
           "--b0und\r\nContent-Disposition: form-data; name=\"file\"; filename=\"D.dmp\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           file +
           "\r\n--b0und\r\nContent-Disposition: form-data; "
           "name=\"pc\"\r\n\r\nhost\r\n--b0und--\r\n";
}

TEST(MultipartReader, FieldsAndFileComeOutWhereverThePiecesAreCut) {
    // The explicit length keeps the embedded NUL bytes, and the file holds pieces that begin like
    // the delimiter ("\r\n--b0un", "--b0") without completing it, so a reader that took a partial
    // match for the boundary would cut the file short.
    const std::string file = std::string("\0\r\n--b0un\r\n--b0", 16) + "tail\r\n";
    const std::string body = form(file);
    // Pieces of 1 and 2 bytes split every delimiter and header, 7 cuts at shifting places, and the
    // whole body checks the single-feed case; each run must give the same fields and file.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{7}, size_t{64}, body.size()}) {
        SCOPED_TRACE(piece);
        std::string received;
        MultipartReader reader(kType, "file", 1024, [&](std::string_view bytes) {
            received.append(bytes);
            return true;
        });
        ASSERT_TRUE(reader.valid());
        // The last piece may be shorter than the others, since substr stops at the end of the
        // body.
        for (size_t at = 0; at < body.size(); at += piece)
            ASSERT_TRUE(reader.feed(std::string_view(body).substr(at, piece)));
        EXPECT_TRUE(reader.finished());
        EXPECT_EQ(received, file);
        EXPECT_EQ(reader.fileName(), "D.dmp");
        EXPECT_EQ(reader.fields().get("pid"), "7");
        EXPECT_EQ(reader.fields().get("pc"), "host");
    }
}

TEST(MultipartReader, RefusesWhatIsNoFormOrOutgrowsItsFields) {
    EXPECT_FALSE(MultipartReader("text/plain", "file", 10, nullptr).valid());
    EXPECT_FALSE(MultipartReader("multipart/form-data", "file", 10, nullptr).valid());
    // With the limit set to 3 bytes, the fields of this form do not fit, so feed refuses it.
    MultipartReader small(kType, "file", 3, [](std::string_view) { return true; });
    EXPECT_FALSE(small.feed(form("x")));
    // A sink that returns false stops the read, and feed reports the failure.
    MultipartReader refusing(kType, "file", 1024, [](std::string_view) { return false; });
    EXPECT_FALSE(refusing.feed(form("x")));
    MultipartReader cut(kType, "file", 1024, [](std::string_view) { return true; });
    // Sixty bytes end before the closing delimiter, so the input is accepted as incomplete but not
    // finished.
    EXPECT_TRUE(cut.feed(form("x").substr(0, 60)));
    EXPECT_FALSE(cut.finished());
}

}  // namespace
