// wmark-job cups: the print filter put into a print queue, or taken out.
#include "wmark-job/commands.h"

#include <iostream>
#include "print/cups_queue.h"

namespace wmark::job_tool {

void RunCups(const std::string& queue, bool enable, bool all) {
  const std::vector<std::string> lines = enable ? EnableQueue(queue) : all ? DisableAllQueues() : DisableQueue(queue);
  for (const std::string& line : lines) {
    if (line.starts_with(kQueueWarning)) {
      std::cerr << "wmark-job: warning: " << line.substr(kQueueWarning.size()) << '\n';
    } else {
      std::cout << line << '\n';
    }
  }
}

}  // namespace wmark::job_tool
