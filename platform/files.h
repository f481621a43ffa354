// Text and record files with DOS error numbers.
//
// Every operation returns a DOS error number: 0 ok, 2 file not found, 3 path
// not found, 4 too many open files, 5 access denied, 32 sharing violation,
// 100 read past the end / read fault, 101 write fault. A failure also records
// the extended error information (LastFileError). Box files are opened
// read-only; opens with shareLock take a shared advisory lock, so that a
// writer's lock makes the open fail with 32. Only regular files are opened:
// a directory, device, FIFO or socket in a file's place is error 5, and so
// is a symbolic link in the place of a file the program writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The extended error information of the last failed file operation.
struct FileErrorInfo {
  uint16_t code = 0;  // the DOS error number
  uint8_t errClass = 0;
  uint8_t action = 0;
  uint8_t locus = 0;
  std::string detail;  // the full path of the file concerned
};

const FileErrorInfo& LastFileError();

// Records a failure for LastFileError (used by every operation below).
void RecordFileError(int dosError, std::string_view path);
// Puts back what LastFileError gave before a failure that is to leave no
// trace (an attempt that is made again later, where its failure counts).
void RestoreFileError(const FileErrorInfo& info);

// A text file read line by line. A line ends at LF, CR LF or a lone CR; the
// byte 26 ends the text; a line longer than the capacity is cut and its rest
// dropped.
class TextReader {
 public:
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();

  int Open(std::string_view path, size_t bufferSize = 16384);
  // Reads the next line into line. Sets atEnd (and leaves line empty) when
  // no line is left. Returns a DOS error number.
  int ReadLine(std::string& line, size_t capacity, bool& atEnd);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& FullPath() const { return path_; }

 private:
  int Fill();
  int fd_ = -1;
  std::string path_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool eof_ = false;
  bool skipLf_ = false;   // a CR ended the last block: skip a leading LF
  bool textEnd_ = false;  // the byte 26 was read
};

// A text file written from the start (created or truncated).
class TextWriter {
 public:
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();

  int Create(std::string_view path);
  int Write(std::string_view bytes);
  int Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int FlushBuffer();
  int fd_ = -1;
  std::string path_;
  std::string buffer_;
};

// A file of fixed-size records, opened read-only.
class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  int Open(std::string_view path, size_t recordSize, bool shareLock);
  // The size in whole records (byte size divided by the record size).
  int64_t SizeInRecords() const;
  int64_t SizeInBytes() const { return byteSize_; }
  // Takes the size from the file as it is now (it is taken at the open).
  int UpdateSize();
  // The position in records (byte position divided by the record size).
  int64_t Position() const { return bytePos_ / static_cast<int64_t>(recordSize_); }
  int64_t BytePosition() const { return bytePos_; }
  bool AtEnd() const { return Position() >= SizeInRecords(); }
  // Positions at a record number counted from 0; beyond the end is allowed.
  int Seek(int64_t record);
  // Reads count whole records. A record not wholly in the file is error 100.
  int Read(void* dest, size_t count);
  // Reads up to count whole records; got receives the number read.
  int ReadUpTo(void* dest, size_t count, size_t& got);
  // Reads up to bytes from byte position pos on, without moving the
  // position; got receives the number read (fewer at the file's end).
  // Safe to call from several threads at once: it records no error (the
  // caller records the returned DOS error number on its own thread).
  int ReadBytesAt(int64_t pos, void* dest, size_t bytes, size_t& got) const;
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& FullPath() const { return path_; }

 private:
  friend class MappedView;
  int64_t ReadAhead(char* dest, size_t bytes);

  int fd_ = -1;
  std::string path_;
  size_t recordSize_ = 1;
  int64_t byteSize_ = 0;
  int64_t bytePos_ = 0;
  // Small reads are served from one block read ahead of them, so that a
  // walk over many records costs few system calls.
  std::vector<char> ahead_;
  int64_t aheadStart_ = 0;
  size_t aheadLen_ = 0;
};

// A read-only view of a span of an open record file's bytes, mapped from
// the file: nothing is copied, and only the pages that are read come into
// memory. Its address lies as its file position within a large page, so
// the kernel can map large pages of the page cache at once. The mailbox may
// shrink the file under the view: only Read may read its bytes, and a page
// that is no longer in the file ends that read's trust in them, not the
// process. One view is read by one thread at a time; it goes before its
// file closes.
class MappedView {
 public:
  MappedView() = default;
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;
  ~MappedView();

  // Maps bytes from..from+bytes of the file (from is taken down to a page
  // boundary; none beyond the file's size as last taken). False when it
  // cannot be mapped (no address space left, a file system without
  // mappings) or when a page of it is not in the page cache (reads bring
  // such pages from the disk faster than faults on a view); the view is
  // then empty.
  bool Map(const RecordFile& file, int64_t from, size_t bytes);
  // The same with the file's size given (a size taken once, for threads
  // that must not read the file's own record while another thread updates
  // it).
  bool Map(const RecordFile& file, int64_t fileSize, int64_t from, size_t bytes);
  void Unmap();
  // True when bytes from pos on lie within the view.
  bool Holds(int64_t pos, size_t bytes) const {
    return base_ != nullptr && pos >= start_ &&
           pos + static_cast<int64_t>(bytes) <= start_ + static_cast<int64_t>(size_);
  }
  // The byte at file position pos, which Holds; body of Read reads it.
  const unsigned char* At(int64_t pos) const { return base_ + (pos - start_); }
  // Runs body(context), which reads the view's bytes. True when every page
  // it read lay in the file. False when the file was cut below one of them:
  // such a page read as zeros from the fault on (body runs to its end on
  // them), and the view is let go. The calling thread takes bus faults
  // from its first Read on (one that blocked SIGBUS no longer does).
  bool Read(void (*body)(void* context), void* context);

 private:
  const unsigned char* base_ = nullptr;
  int64_t start_ = 0;
  size_t size_ = 0;
};

// The size of a memory page (a power of two).
size_t PageBytes();

// A shared advisory lock (POSIX, per process) on a byte range of a file,
// taken without waiting and held while the object lives. The file is
// opened read-only, never through a link.
class RangeReadLock {
 public:
  RangeReadLock() = default;
  RangeReadLock(const RangeReadLock&) = delete;
  RangeReadLock& operator=(const RangeReadLock&) = delete;
  ~RangeReadLock();

  // True when the lock is held; false when another process holds a write
  // lock on the range or the file cannot be opened.
  bool Take(std::string_view hostPath, int64_t offset, int64_t length);
  void Release();
  // Reads up to bytes from the start of the locked file, through the
  // lock's own descriptor (closing any other descriptor of the file would
  // end the process's locks on it); empty when no lock is held.
  std::string ReadStart(size_t bytes) const;

 private:
  int fd_ = -1;
};

// A file written byte-wise from the start with mode 0600 (the memory image).
int WritePrivateFile(std::string_view path, const void* data, size_t size);

// A file that a run produces on request (a page, a document), given bytes
// as its whole content, whole or not at all: the content goes into a new
// file beside it (".NAME.XXXXXX", mode 0644), is synced, and only then
// renamed over the old one. On any failure the old file is untouched and
// the new one removed. A symbolic link, FIFO, device or directory of that
// name is error 5, and nothing is written.
int WriteOutputFile(std::string_view path, std::string_view bytes);

// Up to bytes of the first bytes of the file name, read-only; empty when
// it cannot be opened or read.
std::string FileStart(const std::string& name, size_t bytes);

}  // namespace platform
