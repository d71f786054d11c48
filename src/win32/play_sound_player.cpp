#include "win32/play_sound_player.h"

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "storage/owned_handle_win32.h"
#include "window/default_signal.h"

namespace win32 {
namespace {

constexpr DWORD play_flags = SND_MEMORY | SND_ASYNC | SND_NODEFAULT;

struct CloseMmio {
  void operator()(HMMIO mmio) const { mmioClose(mmio, 0); }
};

// The whole file, or nothing when it is no readable file on a disk (a device or a pipe could
// keep the window's thread waiting), is larger than max_sound_file_bytes or finds no memory.
std::string read_sound_file(const std::wstring& path) {
  const std::wstring name = extended_path(path);
  if (name.empty()) return {};
  const storage::OwnedHandle file(CreateFileW(
      name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) return {};
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 ||
      static_cast<unsigned long long>(size.QuadPart) > max_sound_file_bytes) {
    return {};
  }
  std::string bytes;
  try {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
  } catch (const std::bad_alloc&) {
    return {};  // the 32-bit address space has no room left for it
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    if (!ReadFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got,
                  nullptr)) {
      return {};
    }
    if (got == 0) break;  // the file was cut short while it was read
    done += got;
  }
  bytes.resize(done);
  return bytes;
}

// The format of a RIFF WAVE image with at least one frame of sound, read by the system's own
// RIFF reader the way PlaySoundW reads it: the format chunk's bytes, whole structures, so that
// the first one is the format, with cbSize 0 when the chunk holds only the PCM fields, and the
// extra bytes that cbSize announces inside the chunk, which is all a device is shown. Nothing
// when the image is no such file.
std::vector<WAVEFORMATEX> wave_format(std::string& image) {
  MMIOINFO info{};
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = image.data();
  info.cchBuffer = static_cast<LONG>(image.size());
  const std::unique_ptr<std::remove_pointer_t<HMMIO>, CloseMmio> riff_file(
      mmioOpenW(nullptr, &info, MMIO_READ));
  const HMMIO mmio = riff_file.get();
  if (!mmio) return {};
  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  if (mmioDescend(mmio, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) return {};
  MMCKINFO format_chunk{};
  format_chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
  if (mmioDescend(mmio, &format_chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return {};
  // A format holds at least the PCM fields (16 bytes); one of 64 KiB or more is no WAV format.
  constexpr DWORD pcm_format_bytes = 16;
  if (format_chunk.cksize < pcm_format_bytes || format_chunk.cksize > 0xFFFF) return {};
  std::vector<WAVEFORMATEX> format((format_chunk.cksize + sizeof(WAVEFORMATEX) - 1) /
                                   sizeof(WAVEFORMATEX));
  const LONG format_size = static_cast<LONG>(format_chunk.cksize);
  if (mmioRead(mmio, reinterpret_cast<HPSTR>(format.data()), format_size) != format_size) {
    return {};
  }
  if (mmioAscend(mmio, &format_chunk, 0) != MMSYSERR_NOERROR) return {};
  MMCKINFO data{};
  data.ckid = mmioFOURCC('d', 'a', 't', 'a');
  if (mmioDescend(mmio, &data, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return {};
  if (format[0].nBlockAlign == 0 || data.cksize < format[0].nBlockAlign) return {};

  const std::size_t extra_room =
      format_chunk.cksize > sizeof(WAVEFORMATEX) ? format_chunk.cksize - sizeof(WAVEFORMATEX) : 0;
  format[0].cbSize = static_cast<WORD>(std::min<std::size_t>(format[0].cbSize, extra_room));
  return format;
}

// Whether a device's answer lets the format be played. With no device at all the format cannot
// be asked about; the file is then tried as it is.
bool taken(MMRESULT answer) { return answer != WAVERR_BADFORMAT && answer != MMSYSERR_INVALPARAM; }

// The default signal, made once.
const std::string& default_signal() {
  static const std::string signal = window::default_signal_wav();
  return signal;
}

}  // namespace

SoundCalls system_sound_calls() {
  SoundCalls calls;
  calls.play_sound = [](const void* sound, DWORD flags) {
    return PlaySoundW(static_cast<LPCWSTR>(sound), nullptr, flags);
  };
  calls.query_format = [](const WAVEFORMATEX& format) {
    return waveOutOpen(nullptr, WAVE_MAPPER, &format, 0, 0, WAVE_FORMAT_QUERY);
  };
  calls.open_device = [](const WAVEFORMATEX& format) {
    HWAVEOUT device = nullptr;
    const MMRESULT opened = waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (opened == MMSYSERR_NOERROR) waveOutClose(device);
    return opened;
  };
  calls.steady_ms = GetTickCount64;
  return calls;
}

std::wstring extended_path(const std::wstring& path) {
  if (path.empty() || path.find(L'\0') != std::wstring::npos) return {};
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring full(needed, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) return {};
  full.resize(got);
  if (full.starts_with(L"\\\\?\\")) return full;
  if (full.starts_with(L"\\\\.\\")) return {};  // the device namespace holds no sound files
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

PlaySoundPlayer::PlaySoundPlayer(SoundCalls calls) : calls_(std::move(calls)) {}

PlaySoundPlayer::~PlaySoundPlayer() {
  finish_prepare();
  stop();
}

void PlaySoundPlayer::play(const std::u16string& path) {
  finish_prepare();
  stop();
  const std::optional<Image> cued = take_cue(path);
  sound_ = cued ? *cued : load(path);
  if (sound_ && start(*sound_)) return;
  sound_.reset();
  const std::wstring note = L"Cannot play the sound file \"" +
                            std::wstring(path.begin(), path.end()) +
                            L"\"; sounding the default signal\n";
  OutputDebugStringW(note.c_str());
  start(default_signal());
}

void PlaySoundPlayer::prepare() {
  finish_prepare();
  std::string signal = default_signal();
  const std::vector<WAVEFORMATEX> format = wave_format(signal);
  if (format.empty()) return;
  try {
    preparing_ = std::thread([this, wanted = format[0]] {
      if (calls_.query_format(wanted) == MMSYSERR_NOERROR && calls_.open_device) {
        calls_.open_device(wanted);
      }
    });
  } catch (const std::system_error&) {
    // No thread to ask on: the first signal asks, as it would without prepare().
  }
}

void PlaySoundPlayer::finish_prepare() {
  if (preparing_.joinable()) preparing_.join();
}

void PlaySoundPlayer::cue(const std::u16string& path) {
  finish_prepare();
  if (take_cue(path)) return;  // read within the last two seconds
  const ULONGLONG at = calls_.steady_ms();
  cue_ = Cue{path, load(path), at};
  if (!cue_->sound) {
    std::string signal = default_signal();  // what will sound instead
    playable(signal);
  }
}

std::optional<PlaySoundPlayer::Image> PlaySoundPlayer::take_cue(const std::u16string& path) {
  if (!cue_) return std::nullopt;
  if (cue_->path != path || calls_.steady_ms() - cue_->at >= cue_ms) {
    cue_.reset();
    return std::nullopt;
  }
  return cue_->sound;
}

PlaySoundPlayer::Image PlaySoundPlayer::load(const std::u16string& path) {
  auto image =
      std::make_shared<std::string>(read_sound_file(std::wstring(path.begin(), path.end())));
  if (image->empty() || !playable(*image)) return nullptr;
  return image;
}

bool PlaySoundPlayer::playable(std::string& image) {
  const std::vector<WAVEFORMATEX> format = wave_format(image);
  return !format.empty() && taken(calls_.query_format(format[0]));
}

void PlaySoundPlayer::stop() {
  if (!started_) return;
  // Returns once the sound has stopped, so its image may go afterwards.
  calls_.play_sound(nullptr, 0);
  started_ = false;
}

bool PlaySoundPlayer::start(const std::string& image) {
  started_ = calls_.play_sound(image.data(), play_flags) != FALSE;
  return started_;
}

}  // namespace win32
