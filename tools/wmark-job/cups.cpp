// wmark-job cups: the print filter put into a print queue, or taken out.
#include "wmark-job/commands.h"

#include <iostream>
#include "print/cups_queue.h"

namespace wmark::job_tool {

void RunCups(const std::string& queue, bool enable) {
  for (const std::string& line : enable ? EnableQueue(queue) : DisableQueue(queue)) std::cout << line << '\n';
}

}  // namespace wmark::job_tool
