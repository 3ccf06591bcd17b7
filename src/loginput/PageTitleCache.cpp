/*
 * Keeps page titles by URL, in memory and in a cache file, each with the time it was set, which
 * decides its expiry. Load fills m_entries from the file, GetTitle and SetTitle work in memory
 * alone, and Save writes the entries from oldest to newest so that the next Load puts them back in
 * that order. Load also notes the file's stamp, and ReloadIfMoved loads again when the stamp
 * differs. Addresses of the sample site are answered from a built-in table instead.
 */
#include "loginput/PageTitleCache.h"

#include <ctime>
#include <memory>

#include "foundation/files/FileUtils.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/UrlUtils.h"
#include "loginput/CacheFileIO.h"
#include "profile/sources/SampleDomains.h"

namespace qvx {
namespace {

constexpr std::size_t kMaxRecord = 4000;

// Pages of the sample site (path, lower case, without query) and their titles.
struct SampleTitle {
  const char* path;
  const char* title;
};
constexpr SampleTitle kSampleTitles[] = {
    {"/", "Quorvex Sample Outfitters - Home"},
    {"/index.html", "Quorvex Sample Outfitters - Home"},
    {"/about.html", "About Us"},
    {"/contact.html", "Contact Us"},
    {"/privacy.html", "Privacy Policy"},
    {"/terms.html", "Terms of Use"},
    {"/sitemap.html", "Site Map"},
    {"/search.html", "Search Results"},
    {"/news/", "News"},
    {"/news/index.html", "News"},
    {"/news/spring-catalogue.html", "Our Spring Catalogue Is Here"},
    {"/news/new-store.html", "A New Store Opens Downtown"},
    {"/news/awards.html", "Outdoor Retailer Awards"},
    {"/products/", "Products"},
    {"/products/index.html", "Products"},
    {"/products/tents.html", "Tents"},
    {"/products/tents/trailhead-2.html", "Trailhead 2-Person Tent"},
    {"/products/tents/summit-4.html", "Summit 4-Person Tent"},
    {"/products/tents/basecamp-6.html", "Basecamp 6-Person Family Tent"},
    {"/products/backpacks.html", "Backpacks"},
    {"/products/backpacks/daypack-20.html", "Daypack 20 L"},
    {"/products/backpacks/trekker-45.html", "Trekker 45 L"},
    {"/products/backpacks/expedition-70.html", "Expedition 70 L"},
    {"/products/sleeping-bags.html", "Sleeping Bags"},
    {"/products/sleeping-bags/three-season.html", "Three-Season Sleeping Bag"},
    {"/products/sleeping-bags/winter.html", "Winter Sleeping Bag"},
    {"/products/footwear.html", "Footwear"},
    {"/products/footwear/hiking-boots.html", "Hiking Boots"},
    {"/products/footwear/trail-runners.html", "Trail Runners"},
    {"/products/clothing.html", "Clothing"},
    {"/products/clothing/rain-jackets.html", "Rain Jackets"},
    {"/products/clothing/fleece.html", "Fleece Layers"},
    {"/products/cooking.html", "Camp Cooking"},
    {"/products/cooking/stoves.html", "Camp Stoves"},
    {"/products/navigation.html", "Navigation and GPS"},
    {"/cart.html", "Shopping Cart"},
    {"/checkout.html", "Checkout"},
    {"/checkout/shipping.html", "Checkout - Shipping"},
    {"/checkout/payment.html", "Checkout - Payment"},
    {"/checkout/thank-you.html", "Thank You for Your Order"},
    {"/account/login.html", "Sign In"},
    {"/account/register.html", "Create an Account"},
    {"/account/orders.html", "Your Orders"},
    {"/support/", "Customer Support"},
    {"/support/index.html", "Customer Support"},
    {"/support/faq.html", "Frequently Asked Questions"},
    {"/support/returns.html", "Returns and Exchanges"},
    {"/support/shipping.html", "Shipping Information"},
    {"/support/size-guide.html", "Size Guide"},
    {"/blog/", "Trail Notes Blog"},
    {"/blog/index.html", "Trail Notes Blog"},
    {"/blog/packing-list.html", "The Ultimate Packing List"},
    {"/blog/first-overnight-hike.html", "Planning Your First Overnight Hike"},
    {"/downloads/catalogue.html", "Download Our Catalogue"},
};
// Stops the build when a row is added or lost without this number being changed too.
static_assert(std::size(kSampleTitles) == 54);

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// Cuts text to at most maxBytes without splitting a UTF-8 character.
std::string_view CutAtCharacter(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[end] is the first byte to be cut off. While it is a continuation byte (10xxxxxx) the cut
  // moves back: for the bytes 61 C3 A9 and a limit of 2, A9 moves it to 1, where C3 starts a
  // character, and only 61 is kept.
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

CPageTitleCache::CPageTitleCache(std::string_view folder)
    : m_folder(folder.empty() ? cachefile::DefaultFolder() : cachefile::WithSlash(folder)) {}

CPageTitleCache::~CPageTitleCache() = default;

// Zero days means that entries do not expire, and a negative number counts as one day. A time too
// far in the future expires as well, so a clock once set wrong cannot keep an entry for years.
// With 30 days the limit is 2,592,000 seconds, and an entry of exactly that age is still valid.
bool CPageTitleCache::IsExpired(int32_t time, int64_t now) const {
  if (m_expiryDays == 0) return false;
  // Widened before multiplying, because 24,856 days or more in seconds exceed 32 bits.
  const int64_t limit = static_cast<int64_t>(m_expiryDays < 1 ? 1 : m_expiryDays) * 86400;
  const int64_t distance = now - time;
  return distance > limit || -distance > limit;
}

PageTitleCacheEntry* CPageTitleCache::FindEntry(std::string_view url) const {
  // The list is searched with an entry as the key, so a temporary one carries the URL.
  PageTitleCacheEntry probe;
  probe.url = url;
  return m_entries.Find(probe);
}

const std::string& CPageTitleCache::GetBuiltInTitle(std::string_view url) {
  // The map is built on the first sample address, so a cache that meets none does not pay for it.
  if (!m_builtInReady) {
    m_builtInTitles.reserve(std::size(kSampleTitles));
    for (const SampleTitle& t : kSampleTitles) m_builtInTitles.emplace(t.path, t.title);
    m_builtInReady = true;
  }
  // Keyed by the page's path, so the sample site answers whatever scheme and host form the
  // address uses.
  std::string path(url.substr(GetUrlPathStart(url)));
  for (char& c : path) c = ToLowerAscii(c);
  // Cuts the query or fragment: "/News/?page=2" has become "/news/" and finds "News". An address
  // of the host alone leaves an empty path and is looked up as "/".
  const std::size_t query = path.find_first_of("?#");
  if (query != std::string::npos) path.resize(query);
  if (path.empty()) path = "/";
  // Static because the function returns a reference, which must outlive the call.
  static const std::string kNone;
  auto it = m_builtInTitles.find(path);
  return it == m_builtInTitles.end() ? kNone : it->second;
}

bool CPageTitleCache::GetTitle(std::string_view url, bool checkExpiry, bool noTouch,
                               std::string& title) {
  title.clear();
  if (url.empty() || url.size() > kMaxUrl) return false;
  if (IsSampleDomain(GetUrlHost(url))) {
    // True even when the table has no such page; the title is then empty and the stored entries
    // are not asked.
    title = GetBuiltInTitle(url);
    return true;
  }
  PageTitleCacheEntry* entry = FindEntry(url);
  if (entry == nullptr) return false;
  if (checkExpiry && IsExpired(entry->time, Now())) {
    // An expired entry is removed even with noTouch, which only keeps the order of the entries
    // unchanged.
    m_entries.Remove(entry);
    return false;
  }
  if (!noTouch) m_entries.MoveToNewest(entry);
  title = entry->title;
  return true;
}

// Checks the expiry, so it can remove an entry, but does not make the URL count as recently used.
bool CPageTitleCache::HasTitle(std::string_view url) {
  std::string title;
  return GetTitle(url, true, true, title);
}

void CPageTitleCache::SetTitle(std::string_view url, std::string_view title) {
  if (url.empty()) return;
  auto entry = std::make_unique<PageTitleCacheEntry>();
  entry->url = url;
  entry->title = CutAtCharacter(title, kMaxTitle);
  entry->time = static_cast<int32_t>(Now());
  m_entries.Put(std::move(entry));
}

// Changes the path only; the entries in memory stay until the next Load.
void CPageTitleCache::SetFolder(std::string_view folder) {
  m_folder = cachefile::WithSlash(folder);
}

void CPageTitleCache::Load() {
  m_loaded = true;
  CreateFolderPath(m_folder);
  Clear();
  const int64_t now = Now();
  cachefile::ReadRecords(GetFilePath(), kFileVersion, kMaxRecord, [&](std::string_view record) {
    std::size_t pos = 0;
    const auto url = cachefile::TakeString(record, pos, kMaxUrl, 6);
    const auto title = url ? cachefile::TakeString(record, pos, kMaxTitle, 4) : std::nullopt;
    // One test covers both strings, as the title is not tried without a URL. False reports a
    // broken record to ReadRecords, while an expired one below is passed over with true.
    if (!title) return false;
    const int32_t time = cachefile::GetI32(record, pos);
    if (IsExpired(time, now)) return true;
    auto entry = std::make_unique<PageTitleCacheEntry>();
    entry->url = *url;
    entry->title = *title;
    // Keeps the stored time, so that loading does not prolong an entry's life.
    entry->time = time;
    // A URL written twice (by hand) keeps its later, newer record.
    m_entries.Put(std::move(entry));
    return true;
  });
  m_fileStamp = FileStampText(GetFilePath());
  // Filling the list from the file is no change that needs saving.
  m_entries.SetChanged(false);
}

bool CPageTitleCache::Save() {
  CreateFolderPath(m_folder);
  const int64_t now = Now();
  std::string out;
  std::string record;
  cachefile::PutU16(out, kFileVersion);
  for (const PageTitleCacheEntry* e = m_entries.Oldest(); e != nullptr; e = e->newer) {
    if (IsExpired(e->time, now)) continue;
    record.clear();
    cachefile::PutString(record, e->url);
    cachefile::PutString(record, e->title);
    cachefile::PutI32(record, e->time);
    // A record is written up to 3,997 bytes (2 + 3,997 is below 4,000); a longer one stays in
    // memory only.
    if (2 + record.size() < kMaxRecord) cachefile::PutString(out, record);
  }
  // After a failed write the changed mark stays, so the entries still count as unsaved.
  if (!cachefile::WriteWholeFile(GetFilePath(), out, m_fileStamp)) return false;
  m_entries.SetChanged(false);
  m_loaded = true;
  return true;
}

// Load clears the list first, so titles set since the last Save do not survive a reload.
void CPageTitleCache::ReloadIfMoved() {
  if (FileStampText(GetFilePath()) != m_fileStamp) Load();
}

}  // namespace qvx
