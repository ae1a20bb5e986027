#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "utils/non_copyable.h"
#include "weights/weight.h"

class QelSessionT;

// Everything long-lived of the library: the root directory, the live
// sessions, the registered models and the two name indexes.
class SdkInstance : public KORVA::UTILS::NonCopyMovable {
 public:
  explicit SdkInstance(const char* rootDir);  // null counts as empty
  ~SdkInstance();

  // Registers a model from a control file; runs with globalMutex held.
  bool setModel(const char* controlFilePath, const char* modelName);
  // Destroys and unlinks one session; takes globalMutex.
  bool removeSession(const void* session);

  std::string rootDir;
  std::list<std::unique_ptr<QelSessionT>> sessions;
  std::vector<std::shared_ptr<KORVA::WEIGHTS::Model>> models;
  std::map<std::string, uint32_t> weightIndex;
  std::map<std::string, uint32_t> modelIndex;
};

// Mode 0 gets the instance (no lock; throws when there is none), 1 creates
// it, 2 destroys it (both under globalMutex).
SdkInstance* Instance(int mode, const char* rootDir = nullptr);

extern std::mutex globalMutex;
