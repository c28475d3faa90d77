// Bringing fresh memory in at once: the pages that hold the range become present, no other
// page does, and no byte changes.
#include "mpeg/pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace {

// Which of the `pages` pages from `base` are in memory.
std::vector<bool> Resident(uint8_t* base, size_t pages, size_t page) {
    std::vector<unsigned char> in(pages);
    EXPECT_EQ(mincore(base, pages * page, in.data()), 0);
    std::vector<bool> r;
    for (unsigned char c : in) r.push_back(c & 1);
    return r;
}

// Whether the kernel can populate a range at all (Linux 5.14 on); PrefaultPages does nothing
// where it cannot.
bool KernelCanPopulate(size_t page) {
    void* map = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return false;
    const bool can = madvise(map, page, 23 /* MADV_POPULATE_WRITE */) == 0;
    munmap(map, page);
    return can;
}

TEST(PrefaultPagesTest, BringsInExactlyThePagesOfTheRangeAndKeepsTheirBytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = 8;
    if (!KernelCanPopulate(page)) GTEST_SKIP() << "this kernel cannot populate a range";
    // Unaligned ranges: the first and last page are shared with bytes outside the range.
    struct Case {
        size_t offset, bytes;
        std::vector<bool> resident;
    };
    const Case cases[] = {
        {page + 100, 2 * page, {false, true, true, true, false, false, false, false}},
        {3 * page, page, {false, false, false, true, false, false, false, false}},
        {5 * page - 1, 2, {false, false, false, false, true, true, false, false}},
        {2 * page, 0, {false, false, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", " << c.bytes << " bytes");
        void* map =
            mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(map, MAP_FAILED);
        auto* base = static_cast<uint8_t*>(map);
        ASSERT_EQ(Resident(base, pages, page), std::vector<bool>(pages, false));
        PrefaultPages(base + c.offset, c.bytes);
        EXPECT_EQ(Resident(base, pages, page), c.resident);
        munmap(map, pages * page);
    }

    // Bytes already written, in the range and beside it on its pages, stay as they were.
    std::vector<uint8_t> data(3 * page);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::vector<uint8_t> before = data;
    PrefaultPages(data.data() + 10, page);
    EXPECT_EQ(data, before);
    PrefaultPages(nullptr, page);
}

}  // namespace
