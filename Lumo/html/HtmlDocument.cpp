/*
 * Reads HTML text into styled items and lines. Parse sets up a base style and a first line, then
 * ParseText walks the bytes, sending tags to OpenTag or CloseTag and everything else to
 * ReadCharacter, which styles one character and adds it as an item. Prototypes recognise and parse
 * tag text, and clones of the containers form the stack of open tags. The style of each stack
 * level is cached, so changes to the stack go through TrackOpened and TrackRemoved, and changes to
 * the lines or base style call ForgetStyle.
 */
#include "html/HtmlDocument.h"

#include "html/HtmlTags.h"
#include "html/HtmlText.h"
#include "render/RenderDevice.h"
#include "stringlist/StringList.h"

#include <algorithm>

namespace {

// '#' counts as well, so that a numeric reference such as &#65; is consumed whole and leaves no
// digits in the text.
bool IsEntityByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '#' || c == ';';
}

// The replacement of a named entity; empty for any other name, so unknown
// entities, numeric references and a lone '&' vanish.
std::string_view EntityText(std::string_view name) {
    if (name == "quot") return "\"";
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "nbsp") return " ";
    if (name == "amp") return "&";
    return {};
}

}  // namespace

HtmlDocument::HtmlDocument() {
    prototypes.push_back(std::make_unique<HtmlFontTag>(this));
    prototypes.push_back(std::make_unique<HtmlAnchorTag>(this));
    prototypes.push_back(std::make_unique<HtmlBreakTag>(this));
    prototypes.push_back(std::make_unique<HtmlBoldTag>(this));
    prototypes.push_back(std::make_unique<HtmlItalicTag>(this));
    prototypes.push_back(std::make_unique<HtmlCenterTag>(this));
    prototypes.push_back(std::make_unique<HtmlHeadingTag>(this));
    prototypes.push_back(std::make_unique<HtmlParagraphTag>(this));
    prototypes.push_back(std::make_unique<HtmlSpanTag>(this));
    prototypes.push_back(std::make_unique<HtmlListTag>(this));
    prototypes.push_back(std::make_unique<HtmlListItemTag>(this));
    prototypes.push_back(std::make_unique<HtmlImageTag>(this));
    prototypes.push_back(std::make_unique<HtmlInputTag>(this));
    prototypes.push_back(std::make_unique<HtmlTextAreaTag>(this));
    prototypes.push_back(std::make_unique<HtmlPageFeedTag>(this));
    prototypes.push_back(std::make_unique<HtmlBodyTag>(this));
    prototypes.push_back(std::make_unique<HtmlRootTag>(this));
    prototypes.push_back(std::make_unique<HtmlHeadTag>(this));
    prototypes.push_back(std::make_unique<HtmlTitleTag>(this));
    // A tag's index is its position here; clones are matched to their prototype by it, and
    // openCounts_ is indexed by it. ClassOf takes the first prototype that recognises a name, so
    // the order decides if two would.
    for (std::size_t i = 0; i < prototypes.size(); ++i) prototypes[i]->factoryIndex_ = static_cast<int>(i);
}

// The open tags go without their closing work: adding a text area's field to
// lines about to be deleted would only cost a measurement.
HtmlDocument::~HtmlDocument() {
    destroying_ = true;
    prototypes.clear();
    openTags.clear();
    currentList = nullptr;
    lines.clear();
}

void HtmlDocument::Parse(std::string_view text, int maxLines) {
    text = text.substr(0, std::min(text.size(), kMaxParseBytes));
    text = text.substr(0, text.find('\0'));
    collecting = true;
    // The document's own font acts as a tag beneath all open tags. It exists only during the
    // parse, and the cached styles are dropped both when it appears and when it goes.
    baseStyleOwner_ = std::make_unique<HtmlFontTag>(this, face, size, textColor);
    baseStyle = baseStyleOwner_.get();
    ForgetStyle();
    if (RenderDevice* device = RenderDevice::GetCurrent()) device->SelectFont(face, size, 0);
    NewLine(1, false);
    ParseText(text, maxLines);
    baseStyle = nullptr;
    baseStyleOwner_.reset();
    ForgetStyle();
    // The last line was never refused an item, so it may still hold estimates; layout needs exact
    // sizes.
    if (!lines.empty()) lines.back()->Measure(false);
    LayoutLines();
}

// Tabs and line breaks vanish without becoming spaces, so "a", a newline and "b" give "ab". A '<'
// that starts no tag falls through to ReadCharacter.
void HtmlDocument::ParseText(std::string_view text, int maxLines) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '<') {
            const std::size_t after = ReadTag(text, pos);
            if (after != pos) {
                pos = after;
                continue;
            }
        } else if (c == '\t' || c == '\n' || c == '\r') {
            ++pos;
            continue;
        }
        pos = ReadCharacter(text, pos);
        // With a limit of 3, reading stops once a fourth line exists; 0 or less means no limit.
        // Only characters are checked, not tags.
        if (maxLines > 0 && lines.size() > static_cast<std::size_t>(maxLines)) return;
    }
}

// Returning pos means that no tag was read. A '>' or '<' inside double quotes does not count, so
// attribute values may contain them. In "a < b <br>" the first '<' meets the second and is kept as
// text. "<>" is text too.
std::size_t HtmlDocument::ReadTag(std::string_view text, std::size_t pos) {
    const std::size_t start = pos + 1;
    bool inQuotes = false;
    std::size_t end = start;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c == '"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && c == '>') {
            break;
        } else if (!inQuotes && c == '<') {
            return pos;  // abandoned: the first '<' is a character
        }
    }
    const std::string_view tagText = text.substr(start, end - start);
    if (tagText.empty()) return pos;
    if (tagText[0] == '/') {
        CloseTag(tagText);
    } else {
        OpenTag(tagText);
    }
    // A tag without its '>' takes the rest of the text. Unknown tags are consumed as well, since
    // the results of OpenTag and CloseTag are not used.
    return end < text.size() ? end + 1 : text.size();
}

// Moves on by at least one byte, which guarantees that ParseText ends. An entity runs to its ';'
// or to the first byte that cannot belong to one: "&lt;b" gives '<' and leaves the 'b', while
// "&ltb " is read as the unknown name "ltb" and gives an empty text.
std::size_t HtmlDocument::ReadCharacter(std::string_view text, std::size_t pos) {
    HtmlItem item;
    std::size_t next = pos;
    if (text[pos] == '&') {
        next = pos + 1;
        while (next < text.size() && IsEntityByte(text[next])) {
            if (text[next++] == ';') break;
        }
        std::string_view name = text.substr(pos + 1, next - pos - 1);
        if (!name.empty() && name.back() == ';') name.remove_suffix(1);
        item.text = EntityText(name);
    } else {
        const int length = CharLengthAt(text, static_cast<int>(pos));
        next = pos + static_cast<std::size_t>(std::max(length, 1));
        item.text.assign(text.substr(pos, next - pos));
    }
    // Runs even while nothing is collected for the lines, because it also passes the text to the
    // tags in collectors_ and applies the kSetsCollecting tag before the flag is read.
    StyleCharacter(item);
    if (collecting) AddItem(item);
    return next;
}

void HtmlDocument::StyleCharacter(HtmlItem& item) {
    // Entry 0 is the base style and entry i + 1 the style after openTags[i], so two open tags make
    // three entries.
    if (styles_.empty()) {
        HtmlItem base;
        if (baseStyle != nullptr) baseStyle->Apply(base);
        styles_.push_back(std::move(base));
    }
    // Tags opened since the last character apply now, in stack order.
    while (styles_.size() <= openTags.size()) {
        HtmlItem styled = styles_.back();
        openTags[styles_.size() - 1]->Apply(styled);
        styles_.push_back(std::move(styled));
    }
    const HtmlBlock* last = lines.empty() ? nullptr : lines.back().get();
    // These tags act on the document, not on the item, hence the scratch item. They are applied
    // again when the stack or the last line changes, and only the innermost tag of each effect
    // counts.
    if (stackChanged_ || last != styleLastLine_ || lines.size() != styleLineCount_) {
        HtmlItem scratch;
        for (int effect : {HtmlTag::kAlignsLine, HtmlTag::kSelectsList, HtmlTag::kSetsCollecting}) {
            const std::vector<HtmlTag*>& tags = effectTags_[static_cast<std::size_t>(effect)];
            if (!tags.empty()) tags.back()->Apply(scratch);
        }
        stackChanged_ = false;
        styleLastLine_ = last;
        styleLineCount_ = lines.size();
    }
    // The cached style replaces the whole item, so the character's text is set aside first.
    std::string text = std::move(item.text);
    item = styles_.back();
    item.text = std::move(text);
    if (!effectTags_[HtmlTag::kLinks].empty()) item.link = currentLink;
    for (HtmlTag* tag : collectors_) tag->CollectText(item.text);
}

void HtmlDocument::TrackOpened(HtmlTag* tag) {
    if (tag->CollectsText()) collectors_.push_back(tag);
    if (tag->Effect() != HtmlTag::kNoEffect) effectTags_[tag->Effect()].push_back(tag);
    stackChanged_ = true;
}

// Expects the position the tag had before it left the stack. Styles above that level include the
// removed tag and are cut off: removing tag 1 of three keeps the base and tag 0, and the next
// character rebuilds the rest. The bare pointers must go before the tag is destroyed.
void HtmlDocument::TrackRemoved(HtmlTag* tag, std::size_t index) {
    auto forget = [tag](std::vector<HtmlTag*>& tags) {
        for (std::size_t i = tags.size(); i-- > 0;) {
            if (tags[i] == tag) {
                tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    };
    forget(collectors_);
    if (tag->Effect() != HtmlTag::kNoEffect) forget(effectTags_[tag->Effect()]);
    if (styles_.size() > index + 1) styles_.resize(index + 1);
    stackChanged_ = true;
}

// Applies the base and every open tag directly, in the same order as the cache but without using
// it.
void HtmlDocument::StyleItem(HtmlItem& item) {
    if (baseStyle != nullptr) baseStyle->Apply(item);
    for (const auto& tag : openTags) tag->Apply(item);
}

int HtmlDocument::ClassOf(std::string_view name) const {
    if (name.empty()) return -1;
    for (const auto& prototype : prototypes) {
        if (prototype->Recognises(name)) return prototype->FactoryIndex();
    }
    return -1;
}

bool HtmlDocument::OpenTag(std::string_view tagText) {
    bool isClosing = false;
    const int index = ClassOf(TagNameOf(tagText, isClosing));
    if (index < 0) return false;
    HtmlTag& prototype = *prototypes[static_cast<std::size_t>(index)];
    // Past the limit further containers are ignored whole, so a flood of
    // unclosed tags cannot make every character walk an endless stack.
    if (prototype.IsContainer() && openTags.size() >= kMaxOpenTags) return false;
    // The prototype itself takes in the attributes, and for a container the clone pushed below
    // carries them. Other tags are finished here and never reach the stack.
    if (!prototype.Parse(tagText)) return false;
    if (prototype.IsContainer()) {
        openTags.push_back(prototype.Clone());
        ++openCounts_[static_cast<std::size_t>(index)];
        TrackOpened(openTags.back().get());
        // Called only once the tag is on the stack and tracked, so that whatever it does to the
        // document already finds it there.
        openTags.back()->Opened();
    }
    return true;
}

bool HtmlDocument::CloseTag(std::string_view tagText) {
    bool isClosing = false;
    const int index = ClassOf(TagNameOf(tagText, isClosing));
    // The count spares a walk through the whole stack for a closing tag that has no open partner.
    if (index < 0 || openCounts_[static_cast<std::size_t>(index)] == 0) return false;
    // The innermost match is removed and tags opened inside it stay open: after "<b><i></b>" the
    // italic tag still applies. A tag whose Parse refuses the closing text is passed over for one
    // further out.
    for (std::size_t i = openTags.size(); i-- > 0;) {
        if (openTags[i]->FactoryIndex() == index && openTags[i]->Parse(tagText)) {
            RemoveOpenTag(i);
            return true;
        }
    }
    return false;
}

// The tag leaves the stack, the count and the tracking before Closed runs, so its closing work no
// longer meets it there. The local pointer keeps it alive until then.
void HtmlDocument::RemoveOpenTag(std::size_t index) {
    std::unique_ptr<HtmlTag> tag = std::move(openTags[index]);
    openTags.erase(openTags.begin() + static_cast<std::ptrdiff_t>(index));
    --openCounts_[static_cast<std::size_t>(tag->FactoryIndex())];
    TrackRemoved(tag.get(), index);
    if (!destroying_) tag->Closed();
}

// Goes from the innermost tag outwards, so nested tags finish their closing work before the tags
// around them.
void HtmlDocument::ClearOpenTags() {
    while (!openTags.empty()) RemoveOpenTag(openTags.size() - 1);
}

void HtmlDocument::ClearLines() {
    lines.clear();
    // The style check remembers the last line by address, and a new line may be given the address
    // of a deleted one.
    ForgetStyle();
}

bool HtmlDocument::RemoveBlock(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) return false;
    lines.erase(lines.begin() + index);
    ForgetStyle();
    return true;
}

// The pointers lead into the lines' own vectors, so they hold only until items or lines are added
// or removed.
std::vector<HtmlItem*> HtmlDocument::CollectItems() {
    std::vector<HtmlItem*> items;
    for (const auto& line : lines) {
        for (HtmlItem& item : line->items) items.push_back(&item);
    }
    return items;
}

void HtmlDocument::MeasureDocumentText(std::string_view text, int& textWidth, int& textHeight) const {
    textWidth = 0;
    textHeight = 0;
    RenderDevice* device = RenderDevice::GetCurrent();
    if (device == nullptr || !device->SelectFont(face, size, 0) || !device->MeasureText(text, textWidth, textHeight)) {
        textWidth = 0;
        textHeight = 0;
    }
}

void HtmlDocument::AppendCollected(std::string& target, std::string_view text) {
    // Whole characters only, so the kept text stays valid UTF-8.
    if (target.size() + text.size() <= kMaxCollectedText) target.append(text);
}
