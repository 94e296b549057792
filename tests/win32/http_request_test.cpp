#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "http/HTTPRequest.h"
#include "http/UrlText.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Each test works in a fresh temporary folder (multipart bodies are staged in
// the current folder).
class HttpRequestBody : public ::testing::Test {
protected:
    void SetUp() override { SetBodyStagingFolder(fs::path(folder_.Root()).string()); }
    void TearDown() override { SetBodyStagingFolder(""); }
    std::string WriteFile(const std::string& name, const std::string& content) const {
        return folder_.Write(name, content);
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    testsupport::TempFolder folder_{testsupport::TempFolder::kMakeCurrent};
};

const std::string kB = kMultipartBoundary;

RefHolder<HTTPRequest> NewRequest(const std::string& url, bool isGet = false, bool rawResult = false,
                                  bool multipart = false) {
    return RefHolder<HTTPRequest>::Adopt(new HTTPRequest(url, isGet, rawResult, multipart));
}

TEST(UrlText, EncodesHostsAndSchemes) {
    EXPECT_EQ(UrlEncode("a b&c=\xE4~-_.", false), "a+b%26c%3D%E4~-_.");
    EXPECT_EQ(UrlEncode("a b", true), "a%20b");
    EXPECT_EQ(UrlHost("https://host:8443/path?q"), "host:8443");
    EXPECT_EQ(UrlHost("https://host"), "");
    EXPECT_EQ(UrlHost("host/path"), "");
    EXPECT_EQ(UrlScheme("https://host/"), "https");
    EXPECT_EQ(UrlScheme("no-scheme"), "no-scheme");
    EXPECT_EQ(UrlForLog("https://user:secret@host:1/p/a?token=secret#f"), "https://host:1/p/a");
    EXPECT_EQ(UrlForLog("http://host/a@b"), "http://host/a@b");
}

TEST(UrlText, OnlyUnreservedAsciiStaysAsItIsWhateverTheLocale) {
    // GTK sets the process locale from the environment; a single-byte locale
    // would call letters such as 0xE4 alphanumeric.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    for (const char* locale : {"C", "C.utf8", ""}) {
        if (std::setlocale(LC_CTYPE, locale) == nullptr) continue;
        SCOPED_TRACE(locale);
        for (int byte = 0; byte < 256; ++byte) {
            const char c = static_cast<char>(byte);
            const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                    c == '-' || c == '_' || c == '.' || c == '~';
            const std::string encoded = UrlEncode(std::string(1, c), true);
            EXPECT_EQ(encoded.size(), unreserved ? 1u : 3u) << byte;
        }
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(HttpRequest, FieldsReplaceOrAppendAndReadBack) {
    auto request = NewRequest("http://h/p");
    request->SetFormField("a", "1");
    request->SetFormField("a", "2");
    request->SetFormField("a", "3", true);
    std::string name, value;
    ASSERT_TRUE(request->GetFormField("a", value));
    EXPECT_EQ(value, "2");
    ASSERT_TRUE(request->GetFormFieldAt(1, name, value));
    EXPECT_EQ(name + "=" + value, "a=3");
    EXPECT_FALSE(request->GetFormFieldAt(2, name, value));
    EXPECT_FALSE(request->GetFormFieldAt(-1, name, value));
    EXPECT_FALSE(request->GetFormField("b", value));
}

TEST(HttpRequest, FormBodyIsUrlEncodedEvenWhenEmpty) {
    auto empty = NewRequest("http://h/p");
    EXPECT_EQ(empty->GetBody(), "");
    EXPECT_EQ(empty->GetContentType(), "application/x-www-form-urlencoded; charset=UTF-8");

    auto form = NewRequest("http://h/p", true);
    form->SetFormField("q", "a b&c");
    form->SetFormField("x", "\xE4");
    EXPECT_EQ(form->GetBody(), "q=a+b%26c&x=%E4");
    EXPECT_EQ(form->isGet, 1);
    EXPECT_TRUE(form->headers.empty());
}

TEST(HttpRequest, JsonAndXmlBodiesLoseTheirLineEndsAndMakeAPost) {
    auto json = NewRequest("http://h/p", true);
    json->SetJsonBody("{\r\n\"a\":\"1\",\n\"b\":\"2\"\r\n}");
    EXPECT_EQ(json->GetBody(), "{\"a\":\"1\",\"b\":\"2\"}");
    EXPECT_EQ(json->GetContentType(), "application/json; charset=UTF-8");
    EXPECT_EQ(json->isGet, 0);
    auto xml = NewRequest("http://h/p");
    xml->SetXmlBody("<a>\r\n</a>");
    EXPECT_EQ(xml->GetBody(), "<a></a>");
    EXPECT_EQ(xml->GetContentType(), "text/xml; charset=UTF-8");
}

TEST_F(HttpRequestBody, MultipartWithoutFilesIsBuiltInMemory) {
    auto request = NewRequest("http://h/p", true, false, true);
    request->headers = "Authorization: Bearer t";
    request->SetFormField("n", "v");
    const std::string expected =
        "--" + kB + "\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\nv\r\n--" + kB + "--\r\n";
    EXPECT_EQ(request->GetBody(), expected);
    EXPECT_EQ(request->GetContentType(), "multipart/form-data; boundary=" + kB);
    EXPECT_EQ(request->headers, "Authorization: Bearer t\r\nContent-Length: " + std::to_string(expected.size()));
    EXPECT_EQ(request->isGet, 0);
    EXPECT_TRUE(request->bodyFile.empty());
}

TEST_F(HttpRequestBody, OneUnnamedFileMakesARelatedBodyWithTheFieldsAsJson) {
    const std::string path = WriteFile("data.bin", std::string("\x00\x01zip", 5));
    auto request = NewRequest("http://h/p");
    request->SetFormField("name", "say \"hi\"\\");
    request->SetFormField("k", "2");
    FilePart part;
    ASSERT_TRUE(request->AddFilePart("", path, false, &part));
    EXPECT_EQ(part.fileName, "data.bin");
    EXPECT_EQ(part.size, 5);

    EXPECT_EQ(request->GetContentType(), "multipart/related; boundary=" + kB);
    ASSERT_FALSE(request->bodyFile.empty());
    // Absolute, in the staging folder, under a name of its own, for its owner only.
    EXPECT_EQ(fs::path(request->bodyFile).parent_path(), folder_.Root());
    EXPECT_TRUE(std::regex_match(fs::path(request->bodyFile).filename().string(),
                                 std::regex("http_post_0[0-9]-[A-Za-z0-9]{6}\\.body")));
    EXPECT_EQ(fs::status(request->bodyFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(request->GetBody().empty());
    const std::string expected = "--" + kB +
                                 "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
                                 "{\"name\":\"say \\\"hi\\\"\\\\\",\"k\":\"2\"}\r\n\r\n--" +
                                 kB + "\r\nContent-Type: application/octet-stream\r\n\r\n" +
                                 std::string("\x00\x01zip", 5) + "\r\n--" + kB + "--\r\n";
    EXPECT_EQ(ReadFile(request->bodyFile), expected);
    EXPECT_EQ(request->headers, "Content-Length: " + std::to_string(expected.size()));
}

TEST_F(HttpRequestBody, FormDataFilesSkipUnreadablePartsAndFallBackToMemory) {
    const std::string first = WriteFile("a.txt", "AAA");
    const std::string gone = WriteFile("b.txt", "BBB");
    const std::string expected = "--" + kB +
                                 "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\nAAA\r\n--" +
                                 kB + "--\r\n";
    // In a temporary file.
    auto staged = NewRequest("http://h/p");
    ASSERT_TRUE(staged->AddFilePart("f", first));
    ASSERT_TRUE(staged->AddFilePart("g", gone));
    fs::remove(gone);
    EXPECT_EQ(staged->GetContentType(), "multipart/form-data; boundary=" + kB);
    EXPECT_EQ(ReadFile(staged->bodyFile), expected);

    // In memory, when no body file can be created: the staging folder is missing.
    SetBodyStagingFolder(fs::path(folder_.Root()).string() + "/missing");
    auto inMemory = NewRequest("http://h/p");
    ASSERT_TRUE(inMemory->AddFilePart("f", first));
    EXPECT_EQ(inMemory->GetBody(), expected);
    EXPECT_TRUE(inMemory->bodyFile.empty());
    EXPECT_FALSE(inMemory->AddFilePart("x", "/no/such/file"));
}

TEST(HttpRequest, BodyFileNamesCycleThroughTenNames) {
    std::vector<std::string> names;
    for (int i = 0; i < 11; ++i) names.push_back(NextBodyFileName());
    EXPECT_EQ(names[10], names[0]);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 10u);
    for (const std::string& name : names) EXPECT_TRUE(std::regex_match(name, std::regex("http_post_0[0-9]\\.body")));
}

}  // namespace
