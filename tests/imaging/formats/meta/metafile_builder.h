// Hand-made WMF and EMF files for the tests: records of known shapes and colours at known
// places, written field by field as the formats lay them out.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vardelo::test {

using TBytes = std::vector<uint8_t>;

// Low byte first, keeping only the low 16 bits, so -1 is written as FF FF.
inline void Put16(TBytes& b, int v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Takes int64_t so that values above INT_MAX, such as 0x80000008, and negative ints both write
// their low 32 bits little-endian.
inline void Put32(TBytes& b, int64_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutColor(TBytes& b, int r, int g, int bl) {
    // Red is the lowest byte, then green, then blue, and the top byte is 0. For example, (255, 0,
    // 0) gives FF 00 00 00.
    Put32(b, r | g << 8 | bl << 16);
}

// A 24-bit bottom-up DIB header and pixels of one colour.
inline TBytes SolidDib(int w, int h, int r, int g, int b) {
    TBytes out;
    // Rows are padded to a multiple of 4 bytes: w = 5 gives 15 bytes, rounded up to 16.
    const int rowLength = (w * 3 + 3) / 4 * 4;
    // A 40-byte header with a positive height (bottom up), 1 plane and 24 bits per pixel. It is
    // followed by no compression, the image size and zeroed resolution and colour fields.
    Put32(out, 40), Put32(out, w), Put32(out, h), Put16(out, 1), Put16(out, 24);
    Put32(out, 0), Put32(out, int64_t(rowLength) * h), Put32(out, 0), Put32(out, 0);
    Put32(out, 0), Put32(out, 0);
    for (int y = 0; y < h; ++y) {
        // Every row has the same colour, so the bottom-up order does not change the picture.
        for (int x = 0; x < w; ++x) out.insert(out.end(), {uint8_t(b), uint8_t(g), uint8_t(r)});
        out.resize(out.size() + size_t(rowLength - w * 3), 0);
    }
    return out;
}

// ---------------------------------------------------------------- WMF
class TWmfBuilder {
public:
    // One record: size in words, function, 16-bit parameters, then raw bytes (even length).
    TWmfBuilder& Record(int function, std::vector<int> words, const TBytes& raw = {}) {
        TBytes r;
        // The size is in 16-bit words: 3 for the size and function, one per parameter, and raw
        // bytes rounded up. For example, Rectangle is 3 + 4 = 7 words, or 14 bytes.
        Put32(r, 3 + int64_t(words.size()) + int64_t(raw.size() + 1) / 2);
        Put16(r, function);
        for (int w : words) Put16(r, w);
        r.insert(r.end(), raw.begin(), raw.end());
        // Odd raw data gets a zero byte so the record length matches the word count above.
        if (raw.size() % 2) r.push_back(0);
        records_.insert(records_.end(), r.begin(), r.end());
        return *this;
    }
    // The builder writes parameters last first: y before x here, and bottom, right, top, left in
    // Rectangle and Ellipse.
    TWmfBuilder& WindowOrg(int x, int y) { return Record(0x020B, {y, x}); }
    TWmfBuilder& WindowExt(int w, int h) { return Record(0x020C, {h, w}); }
    TWmfBuilder& Brush(int r, int g, int b) {
        TBytes raw;
        PutColor(raw, r, g, b);
        Put16(raw, 0);
        return Record(0x02FC, {0}, raw);
    }
    TWmfBuilder& Pen(int r, int g, int b, int width, int style = 0) {
        TBytes raw;
        PutColor(raw, r, g, b);
        return Record(0x02FA, {style, width, 0}, raw);
    }
    TWmfBuilder& Select(int index) { return Record(0x012D, {index}); }
    TWmfBuilder& Rectangle(int l, int t, int r, int b) { return Record(0x041B, {b, r, t, l}); }
    TWmfBuilder& Ellipse(int l, int t, int r, int b) { return Record(0x0418, {b, r, t, l}); }
    TWmfBuilder& MoveTo(int x, int y) { return Record(0x0214, {y, x}); }
    TWmfBuilder& LineTo(int x, int y) { return Record(0x0213, {y, x}); }
    TWmfBuilder& BkMode(int mode) { return Record(0x0102, {mode}); }
    TWmfBuilder& TextColor(int r, int g, int b) {
        TBytes raw;
        PutColor(raw, r, g, b);
        return Record(0x0209, {}, raw);
    }
    // Five words (height first, 400 last), 8 zero bytes, then the face name. Resizing to 50 bytes
    // zero-fills the 32-byte name field after "Arial".
    TWmfBuilder& Font(int height) {
        TBytes raw;
        for (int v : {height, 0, 0, 0, 400}) Put16(raw, v);
        raw.resize(raw.size() + 8, 0);
        const std::string face = "Arial";
        raw.insert(raw.end(), face.begin(), face.end());
        raw.resize(18 + 32, 0);
        return Record(0x02FB, {}, raw);
    }
    // The length word, then the string padded to an even size, then y and x.
    TWmfBuilder& TextOut(int x, int y, const std::string& text) {
        TBytes raw(text.begin(), text.end());
        if (raw.size() % 2) raw.push_back(0);
        Put16(raw, y);
        Put16(raw, x);
        return Record(0x0521, {int(text.size())}, raw);
    }
    // A 32-bit raster value, nine words in reversed order, then the DIB. The order puts the
    // destination x, y, w, h last and the source 0, 0, dibW, dibH before them.
    TWmfBuilder& StretchDib(int x, int y, int w, int h, int dibW, int dibH, const TBytes& dib) {
        TBytes raw;
        Put32(raw, 0x00CC0020);
        for (int v : {0, dibH, dibW, 0, 0, h, w, y, x}) Put16(raw, v);
        raw.insert(raw.end(), dib.begin(), dib.end());
        return Record(0x0F43, {}, raw);
    }
    // Appends bytes as they are, with no size, padding or end record, so malformed records can be
    // built.
    TWmfBuilder& Raw(const TBytes& bytes) {
        records_.insert(records_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // The file: an optional placeable header (box in logical units, units per inch), the
    // header, the records and an end record.
    TBytes File(bool placeable = false, int left = 0, int top = 0, int right = 0, int bottom = 0,
                int inch = 96, bool endRecord = true) const {
        // Copies the records so File can be called more than once. endRecord false leaves the file
        // without its closing record.
        TBytes body = records_;
        if (endRecord) Put32(body, 3), Put16(body, 0);
        TBytes out;
        if (placeable) {
            TBytes p;
            Put32(p, 0x9AC6CDD7), Put16(p, 0);
            for (int v : {left, top, right, bottom, inch}) Put16(p, v);
            Put32(p, 0);
            int sum = 0;
            // The checksum is the XOR of the ten 16-bit words written before it.
            for (size_t i = 0; i < p.size(); i += 2) sum ^= p[i] | p[i + 1] << 8;
            Put16(p, sum);
            out = p;
        }
        Put16(out, 1), Put16(out, 9), Put16(out, 0x300);
        // The size counts the header's 9 words plus the body. The placeable header, when present,
        // is not included.
        Put32(out, int64_t(9 + body.size() / 2));
        Put16(out, 8), Put32(out, 64), Put16(out, 0);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

private:
    TBytes records_;
};

// ---------------------------------------------------------------- EMF
class TEmfBuilder {
public:
    // The body is padded to a multiple of 4, and the size includes the 8-byte type and size
    // header. For example, Rectangle's 16-byte body gives 24. Each call adds one to count_, which
    // File uses.
    TEmfBuilder& Record(int type, const TBytes& body) {
        TBytes b = body;
        b.resize((b.size() + 3) / 4 * 4, 0);
        Put32(records_, type);
        Put32(records_, 8 + int64_t(b.size()));
        records_.insert(records_.end(), b.begin(), b.end());
        ++count_;
        return *this;
    }
    static TBytes Ints(std::vector<int64_t> v) {
        TBytes b;
        for (int64_t x : v) Put32(b, x);
        return b;
    }
    TEmfBuilder& Brush(int index, int r, int g, int b) {
        return Record(39, Ints({index, 0, r | g << 8 | b << 16, 0}));
    }
    TEmfBuilder& Pen(int index, int r, int g, int b, int width, int style = 0) {
        return Record(38, Ints({index, style, width, 0, r | g << 8 | b << 16}));
    }
    TEmfBuilder& Select(int64_t index) { return Record(37, Ints({index})); }
    // Select takes int64_t, so this value above INT_MAX passes through unchanged.
    TEmfBuilder& NullPen() { return Select(0x80000008); }
    TEmfBuilder& Rectangle(int l, int t, int r, int b) { return Record(43, Ints({l, t, r, b})); }
    TEmfBuilder& Ellipse(int l, int t, int r, int b) { return Record(42, Ints({l, t, r, b})); }
    TEmfBuilder& MoveTo(int x, int y) { return Record(27, Ints({x, y})); }
    TEmfBuilder& LineTo(int x, int y) { return Record(54, Ints({x, y})); }
    TEmfBuilder& BkMode(int mode) { return Record(18, Ints({mode})); }
    TEmfBuilder& TextColor(int r, int g, int b) { return Record(24, Ints({r | g << 8 | b << 16})); }
    TEmfBuilder& Font(int index, int height) {
        TBytes b = Ints({index, height, 0, 0, 0, 400});
        b.resize(b.size() + 8, 0);
        // The face name is written as UTF-16LE: each ASCII char followed by a zero byte. The
        // resize gives 4 + 28 + 64 bytes, leaving 64 bytes of name field.
        for (char c : std::string("Arial")) b.push_back(uint8_t(c)), b.push_back(0);
        b.resize(4 + 28 + 64, 0);
        return Record(82, b);
    }
    TEmfBuilder& Text(int x, int y, const std::string& text) {
        // Bounds, graphics mode, scales, then the text record with its string after it.
        const int offString = 8 + 16 + 12 + 40;
        TBytes b = Ints({0, 0, -1, -1, 1});
        const float one = 1.0f;
        uint32_t bits;
        // Copies the float's bits unchanged, so both scales are stored as IEEE 1.0f.
        std::memcpy(&bits, &one, 4);
        Put32(b, bits), Put32(b, bits);
        for (int64_t v : {int64_t(x), int64_t(y), int64_t(text.size()), int64_t(offString),
                          int64_t(0), int64_t(0), int64_t(0), int64_t(-1), int64_t(-1), int64_t(0)})
            Put32(b, v);
        for (char c : text) b.push_back(uint8_t(c)), b.push_back(0);
        return Record(84, b);
    }
    TEmfBuilder& StretchDib(int x, int y, int w, int h, int dibW, int dibH, const TBytes& dib) {
        const int fixed = 8 + 16 + 4 * 14;
        const int bmi = 40;
        // Offsets count from the record start: the bitmap header sits at 80, right after these 72
        // bytes and the 8-byte record header. The pixels follow at 120, and their size is the DIB
        // minus its 40-byte header.
        TBytes b = Ints({x, y, x + w, y + h, x, y, 0, 0, dibW, dibH, fixed, bmi, fixed + bmi,
                         int64_t(dib.size()) - bmi, 0, 0x00CC0020, w, h});
        b.insert(b.end(), dib.begin(), dib.end());
        return Record(81, b);
    }
    TEmfBuilder& Comment(const TBytes& data) {
        // The data's byte count, then the data, which Record pads to 4 bytes.
        TBytes b = Ints({int64_t(data.size())});
        b.insert(b.end(), data.begin(), data.end());
        return Record(70, b);
    }

    // The file: header (bounds in device units, frame in 0.01 mm, a 96 dpi reference device),
    // the records and an end record.
    TBytes File(std::vector<int> bounds, std::vector<int> frame, bool endRecord = true) const {
        TBytes body = records_;
        // The count includes the header record, plus the end record when one is written.
        int count = count_ + 1;
        if (endRecord) {
            Put32(body, 14), Put32(body, 20), Put32(body, 0), Put32(body, 16), Put32(body, 20);
            ++count;
        }
        TBytes h;
        // The 88-byte header size holds only when bounds and frame are given four values each.
        Put32(h, 1), Put32(h, 88);
        for (int v : bounds) Put32(h, v);
        for (int v : frame) Put32(h, v);
        // The stated total file size is the 88 header bytes plus every record.
        Put32(h, 0x464D4520), Put32(h, 0x10000), Put32(h, int64_t(88 + body.size()));
        Put32(h, count), Put16(h, 8), Put16(h, 0), Put32(h, 0), Put32(h, 0), Put32(h, 0);
        // 960 x 960 pixels on 254 x 254 mm: 96 pixels per inch.
        Put32(h, 960), Put32(h, 960), Put32(h, 254), Put32(h, 254);
        h.insert(h.end(), body.begin(), body.end());
        return h;
    }

private:
    TBytes records_;
    // Counts the records added so far, excluding the header and end records.
    int count_ = 0;
};

} // namespace vardelo::test
