/*
 * Stands in for the directory lookup. Each search is recorded under a mutex and then answered from
 * Answers by exact filter match, or with an empty string if the filter has no entry there. The
 * timeout argument is ignored. Tests fill Answers first and read a copy of the searches from
 * Searches().
 */
#pragma once

#include "platform/DirectoryLookup.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

// Scripted directory: answers by filter, records every search.
class TFakeDirectoryLookup final : public platform::IDirectoryLookup
{
public:
  struct TSearch
  {
    std::string Domain;
    std::string Base;
    std::string Filter;
  };

  std::map<std::string, std::string> Answers; // filter -> cn

  std::string FindComputerCommonName(const std::string &ADomain, const std::string &ASearchBase,
                                     const std::string &AFilter, int) override
  {
    std::lock_guard lock(FLock);
    FSearches.push_back({ADomain, ASearchBase, AFilter});
    auto it = Answers.find(AFilter);
    return it == Answers.end() ? std::string() : it->second;
  }

  std::vector<TSearch> Searches()
  {
    std::lock_guard lock(FLock);
    return FSearches;
  }

private:
  std::mutex FLock;
  std::vector<TSearch> FSearches;
};
