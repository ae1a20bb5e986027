#include "qel-sdk/instance.h"

#include <iostream>
#include <utility>

#include "qel-sdk/control_file.h"
#include "qel-sdk/paths.h"
#include "qel-sdk/session.h"
#include "utils/korva_exception.h"
#include "utils/printable_text.h"

using KORVA::UTILS::printableText;
using KORVA::WEIGHTS::Model;
using KORVA::WEIGHTS::Weight;

std::mutex globalMutex;

namespace {

// Prints the setting and stores it as a string; false when the key was set
// before (the map then holds the new value, but the model is dropped anyway).
bool addEnvironmentKey(const std::shared_ptr<Model>& model, const char* key, const char* value) {
  std::cout << "ENVIRONMENT KEY-\"" << printableText(key) << "\" VALUE-\"" << printableText(value) << "\""
            << std::endl;
  return model->second.add<std::string>(key, std::string(value), true) != nullptr;
}

}  // namespace

SdkInstance* Instance(int mode, const char* rootDir) {
  // Created on first use; its destructor, registered then, destroys a live
  // instance at unload without lock or message, before the mutex goes.
  static std::unique_ptr<SdkInstance> instance;
  switch (mode) {
    case 0:
      if (!instance) KORVA_THROW_AT("TRY TO GET NULL INSTANCE,ISN'T INITIALIZED", 35);
      return instance.get();
    case 1: {
      std::lock_guard<std::mutex> lock(globalMutex);
      if (instance) KORVA_THROW_AT("DOUBLE INITIALIZATION WITHOUT DESTROYING", 43);
      instance = std::make_unique<SdkInstance>(rootDir);
      return instance.get();
    }
    case 2: {
      std::lock_guard<std::mutex> lock(globalMutex);
      if (!instance) KORVA_THROW_AT("DESTROYING WITHOUT INTIALIZATION", 52);
      // Empty the static first, so nothing reached from the destructor sees
      // a half-destroyed instance.
      std::unique_ptr<SdkInstance> old = std::move(instance);
      old.reset();
      return nullptr;
    }
    default:
      KORVA_THROW_AT("Incorrect instance access mode...", 57);
  }
}

SdkInstance::SdkInstance(const char* rootDir) : rootDir(rootWithSeparator(rootDir)) {}

SdkInstance::~SdkInstance() {
  // Sessions first, oldest first: their cleaners still hold the models.
  while (!sessions.empty()) sessions.pop_front();
  models.clear();
  weightIndex.clear();
  modelIndex.clear();
  rootDir.clear();
}

bool SdkInstance::setModel(const char* controlFilePath, const char* modelName) {
  const std::string path = joinPath(controlFilePath, rootDir);
  if (modelIndex.count(modelName) != 0) return false;

  ControlEntries entries;
  if (!parseControlFile(entries, path.c_str())) return false;
  if (entries.empty()) return false;

  auto model = std::make_shared<Model>();
  std::string weightBaseName;
  for (auto& [key, value] : entries) {
    if (key == "CONTROLFILE") {
      std::cout << "WARNING there are CONTROLFILE parameter inside of controlFile, skipped" << std::endl;
    } else if (key == "WEIGHT" && model->first) {
      std::cout << "WARNING multiple weight including, weight exists." << std::endl;
    } else if (key == "WEIGHT") {
      std::cout << "WEIGHT " << printableText(value) << std::endl;
      // Weight paths are taken from the root, not from the control file's folder.
      const std::string weightPath = joinPath(value, rootDir);
      weightBaseName = baseName(weightPath.c_str());
      if (weightBaseName.size() <= kLongestSkippedBaseName) {
        weightBaseName.clear();
        std::cout << "ERROR WEIGHT NAME ISNT BIGGER ENOUGHT\n";
        continue;
      }
      auto known = weightIndex.find(weightBaseName);
      if (known != weightIndex.end()) {
        // Same base name, from whatever folder: share the loaded weight.
        weightBaseName.clear();
        model->first = models[known->second]->first;
        continue;
      }
      model->first = std::make_shared<Weight>();
      if (!model->first->load(weightPath.c_str())) {
        std::cout << "WARNING weight isn't loaded \n control file" << printableText(controlFilePath)
                  << " \n weigth file: " << printableText(weightPath) << std::endl;
        return false;
      }
    } else if (!addEnvironmentKey(model, key.c_str(), value.c_str())) {
      return false;
    }
  }

  if (model->first) {
    models.push_back(model);
    const auto position = static_cast<uint32_t>(models.size() - 1);
    modelIndex.emplace(modelName, position);
    if (!weightBaseName.empty()) weightIndex.emplace(weightBaseName, position);
  }
  if (modelName[0] != '\0' && modelIndex.count(modelName) != 0) return true;
  std::cout << "Warning Weight name isn't included or weight has beeen included before \n" << std::endl;
  return false;
}

bool SdkInstance::removeSession(const void* session) {
  std::lock_guard<std::mutex> lock(globalMutex);
  for (auto it = sessions.begin(); it != sessions.end(); ++it) {
    if (it->get() != session) continue;
    it->reset();  // the session goes before its list element
    sessions.erase(it);
    return true;
  }
  std::cout << "WARNING SESSION ISN'T FOUND" << std::endl;
  return false;
}
