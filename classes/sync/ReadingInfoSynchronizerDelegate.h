// Who hears how a reading-info exchange ended: the application, which allows one exchange
// at a time and keeps the time of the last successful one.
#pragma once

class ReadingInfoSynchronizerDelegate {
 public:
  virtual ~ReadingInfoSynchronizerDelegate() = default;
  // Called once per exchange, on the main thread. success is true when the server's answer
  // arrived with a success status and was merged (an answer that holds no rows merges
  // nothing and still succeeds); false after a connection failure, an error status, a
  // merge that could not be committed or a login the user cancelled.
  virtual void didFinishedSynchronizeReadingInfo(bool success) = 0;
};
