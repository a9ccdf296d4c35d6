/*
 * Loads a player's skin and cape. load_skin checks the id, then uses the cache folder while
 * skin.png is fresh. Otherwise fetch_skin asks the session server for the profile, reads texture
 * addresses from its base64 "textures" property, downloads them through fetch_texture, rewrites
 * the cache and decodes the PNGs. When fetching fails, a cache of any age stands in. fetch_bytes
 * is the single HTTP path, bounded in time and size.
 */
#include "headless/skins.hpp"

#include <system_error>

#include "headless/paths.hpp"
#include "headless/settings.hpp"
#include "sys/files.hpp"
#include "sys/http.hpp"
#include "sys/json.hpp"
#include "sys/text.hpp"
#include "sys/threads.hpp"

namespace vexmor::skins {

namespace {

// Every way the profile can lack a usable skin address ends in this one user-facing text.
constexpr std::string_view NO_SKIN = "this player has no skin set";

// model.txt holds "slim" or "classic", written by write_cache and read back by load_cached_skin.
fs::path skin_file(std::string_view profile_id) { return skin_cache_dir(profile_id) / "skin.png"; }
fs::path cape_file(std::string_view profile_id) { return skin_cache_dir(profile_id) / "cape.png"; }
fs::path model_file(std::string_view profile_id) { return skin_cache_dir(profile_id) / "model.txt"; }

// Fresh means skin.png was written less than CACHE_FRESHNESS (whole seconds) ago; a time that
// cannot be read or lies in the future is not fresh.
bool cache_is_fresh(std::string_view profile_id)
{
    std::error_code failure;
    // The error_code overload turns a missing skin.png (no cache yet) into a stale cache instead
    // of an exception.
    const auto written = fs::last_write_time(skin_file(profile_id), failure);
    if (failure)
        return false;
    const auto now = std::chrono::file_clock::now();
    // Without this check, a future time would give a negative age, which is below CACHE_FRESHNESS
    // and would count as fresh.
    if (now < written)
        return false;
    // Ages are floored to whole seconds: 599.9 s becomes 599, fresh; 600.2 s becomes 600, not
    // fresh.
    return std::chrono::floor<std::chrono::seconds>(now - written) < CACHE_FRESHNESS;
}

struct TextureAddresses {
    std::string skin;
    std::optional<std::string> cape;
    bool slim = false;
};

// The textures document hidden, base64-encoded, in the profile's "textures" property.
Result<TextureAddresses> read_profile(std::string_view body)
{
    const sys::Json profile = TRY(sys::json::parse(body));
    const sys::Json& properties = sys::json::member(profile, "properties");
    if (!properties.is_array())
        return Error { std::string(NO_SKIN) };
    const sys::Json* value = nullptr;
    // The first property named "textures" is used; any later one is ignored.
    for (const sys::Json& property : properties) {
        const sys::Json& name = sys::json::member(property, "name");
        if (name.is_string() && name.get_ref<const std::string&>() == "textures") {
            value = &sys::json::member(property, "value");
            break;
        }
    }
    if (!value || !value->is_string())
        return Error { std::string(NO_SKIN) };

    // The property's value is base64 of a second JSON document with textures.SKIN.url, optional
    // metadata.model and textures.CAPE.url.
    const auto decoded = decode_base64(value->get_ref<const std::string&>());
    if (!decoded)
        return Error { std::string(NO_SKIN) };
    // Unlike the outer profile, whose parse error comes back as is, a bad inner document is
    // reported as NO_SKIN.
    auto textures_document = sys::json::parse(*decoded);
    if (!textures_document.ok())
        return Error { std::string(NO_SKIN) };

    const sys::Json& textures = sys::json::member(*textures_document, "textures");
    const sys::Json& skin = sys::json::member(textures, "SKIN");
    const sys::Json& skin_url = sys::json::member(skin, "url");
    if (!skin_url.is_string())
        return Error { std::string(NO_SKIN) };
    TextureAddresses addresses;
    addresses.skin = skin_url.get<std::string>();
    const sys::Json& model = sys::json::member(sys::json::member(skin, "metadata"), "model");
    // Any model other than exactly "slim", including none, means the classic arms.
    addresses.slim = model.is_string() && model.get_ref<const std::string&>() == "slim";
    const sys::Json& cape_url = sys::json::member(sys::json::member(textures, "CAPE"), "url");
    if (cape_url.is_string())
        addresses.cape = cape_url.get<std::string>();
    return addresses;
}

// The cache is a convenience: none of these writes may fail a load. Each file goes in by a
// rename, so a link at its name is replaced and a reader never sees half a file.
void write_cache(std::string_view profile_id, std::string_view skin, const std::optional<std::string>& cape, bool slim)
{
    ignore_failure(sys::create_dirs(skin_cache_dir(profile_id)), "the cache is a convenience");
    ignore_failure(sys::replace_file(skin_file(profile_id), skin), "the cache is a convenience");
    ignore_failure(sys::replace_file(model_file(profile_id), slim ? "slim" : "classic"), "the cache is a convenience");
    // Without a cape, an earlier cape.png is removed so the cache never pairs the new skin with an
    // old cape.
    if (cape)
        ignore_failure(sys::replace_file(cape_file(profile_id), *cape), "the cache is a convenience");
    else
        sys::remove_quietly(cape_file(profile_id));
}

Result<PlayerSkin> fetch_skin(std::string_view profile_id, const std::stop_token& stop)
{
    // The id is appended to session_profile_url as is; load_skin has already checked it is 32
    // hexadecimal digits.
    const std::string body = TRY(fetch_bytes(settings::current().session_profile_url + std::string(profile_id), stop));
    const TextureAddresses addresses = TRY(read_profile(body));

    // The cape is fetched only when the profile lists one. Any failure returns here, before the
    // cache is touched.
    const std::string skin_bytes = TRY(fetch_texture(addresses.skin, stop));
    std::optional<std::string> cape_bytes;
    if (addresses.cape)
        cape_bytes = TRY(fetch_texture(*addresses.cape, stop));

    write_cache(profile_id, skin_bytes, cape_bytes, addresses.slim);

    PlayerSkin skin;
    skin.skin = TRY(decode_texture(skin_bytes));
    if (cape_bytes)
        skin.cape = TRY(decode_texture(*cape_bytes));
    skin.slim = addresses.slim;
    return skin;
}

} // namespace

bool is_profile_id(std::string_view text)
{
    return text.size() == 32 && sys::is_hex(text);
}

fs::path skin_cache_dir(std::string_view profile_id)
{
    // The id is joined as a single folder name, which relies on the is_profile_id check done by
    // load_skin.
    return paths::launcher_dir() / "skins" / fs::path(profile_id);
}

Result<PlayerSkin> load_skin(std::string_view profile_id, std::stop_token stop)
{
    // The id becomes a folder name: nothing else may reach the disk or the network.
    if (!is_profile_id(profile_id))
        return Error { "not a player id" };

    // A fresh cache whose skin.png no longer decodes falls through to the network.
    if (cache_is_fresh(profile_id)) {
        if (auto cached = load_cached_skin(profile_id))
            return std::move(*cached);
    }

    auto fetched = fetch_skin(profile_id, stop);
    if (fetched.ok())
        return fetched;
    // The cache stands in for a network that failed; a stopped load has nobody waiting for it.
    if (stop.stop_requested())
        return Error { sys::STOPPED_TEXT };
    if (auto cached = load_cached_skin(profile_id))
        return std::move(*cached);
    // When neither the network nor the cache gives a skin, the network's error is what the caller
    // sees.
    return fetched;
}

std::optional<PlayerSkin> load_cached_skin(std::string_view profile_id)
{
    // Only skin.png decides whether there is a cached skin. A missing or broken cape.png or
    // model.txt leaves no cape or the classic arms.
    auto skin_bytes = sys::read_file(skin_file(profile_id));
    if (!skin_bytes.ok())
        return std::nullopt;
    auto skin_image = decode_texture(*skin_bytes);
    if (!skin_image.ok())
        return std::nullopt;

    PlayerSkin skin;
    skin.skin = skin_image.release_value();
    if (auto cape_bytes = sys::read_file(cape_file(profile_id)); cape_bytes.ok()) {
        if (auto cape_image = decode_texture(*cape_bytes); cape_image.ok())
            skin.cape = cape_image.release_value();
    }
    if (auto model = sys::read_file(model_file(profile_id)); model.ok())
        skin.slim = sys::trim(*model) == "slim";
    return skin;
}

Result<std::string> fetch_bytes(const std::string& url, std::stop_token stop)
{
    sys::http::Request request;
    request.url = url;
    request.timeout = DOWNLOAD_TIMEOUT;
    request.stop = std::move(stop);
    auto response = sys::http::fetch(request, MAX_DOWNLOAD_BYTES);
    if (response.ok())
        return std::move(response->body);
    const sys::http::Failure& failure = response.error();
    // Body, TooLarge and Stopped return the failure text alone; the other kinds are wrapped with
    // the URL below.
    switch (failure.kind) {
    case sys::http::Failure::Kind::Body:
    case sys::http::Failure::Kind::TooLarge:
    case sys::http::Failure::Kind::Stopped:
        return Error { failure.text };
    case sys::http::Failure::Kind::NoAnswer:
    case sys::http::Failure::Kind::Status:
    case sys::http::Failure::Kind::Sink:
        break;
    }
    // The address holds a path from the profile, which the server chose.
    return error("couldn't fetch {} ({})", sys::excerpt(url, 300), failure.text);
}

Result<std::string> fetch_texture(std::string_view address, std::stop_token stop)
{
    const std::string base = settings::current().texture_base_url;
    // The base without its scheme: a texture named over plain http is still fetched over
    // https, from the base itself.
    std::string_view host_and_path = base;
    for (std::string_view scheme : { "https://", "http://" }) {
        if (host_and_path.starts_with(scheme)) {
            host_and_path.remove_prefix(scheme.size());
            break;
        }
    }
    for (std::string_view scheme : { "http://", "https://" }) {
        const std::string prefix = std::string(scheme) + std::string(host_and_path);
        if (address.starts_with(prefix))
            return fetch_bytes(base + std::string(address.substr(prefix.size())), std::move(stop));
    }
    return Error { "the skin is not on Mojang's texture server" };
}

Result<sys::RgbaImage> decode_texture(std::string_view bytes)
{
    // The header is read first: a small file can claim a size whose pixels would take far more
    // memory and time than any texture may.
    sys::png::ImageSize size = TRY(sys::png::read_size(bytes));
    // This limit also bounds the decode buffer: 1024 × 1024 × 4 = 4,194,304 bytes of RGBA.
    if (size.width > MAX_TEXTURE_SIZE || size.height > MAX_TEXTURE_SIZE)
        return Error { "the texture is too large" };
    return sys::png::decode(bytes, std::size_t(MAX_TEXTURE_SIZE) * MAX_TEXTURE_SIZE * 4);
}

std::optional<std::string> decode_base64(std::string_view text)
{
    auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::string bytes;
    // Four characters give three bytes; the +3 covers a trailing partial group.
    bytes.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t bits = 0;
    int bit_count = 0;
    // Each character adds 6 bits, and once 8 or more are pending, the top byte is emitted.
    // Example: "TWE=" gives T=19 and W=22, 12 bits, emitting 0x4D ('M'); then E=4 makes 10 bits,
    // emitting 0x61 ('a'). The last 2 bits are dropped, so the result is "Ma".
    for (char c : text) {
        if (c == '=')
            continue;
        const int value = sextet(c);
        if (value < 0)
            return std::nullopt;
        // Older bits shift out of the 32-bit word without effect, since at most 13 pending bits
        // are ever read.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes.push_back(static_cast<char>((bits >> bit_count) & 0xff));
        }
    }
    return bytes;
}

} // namespace vexmor::skins
