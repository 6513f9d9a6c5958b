/*
 * Builds in memory the files of the office extension: a manifest, a description, a component list,
 * a job configuration and the library. The manifest leads the office to the component list and
 * Jobs.xcu; the job names the implementation, and the component list says which library holds it.
 * The same entries are later packed for installing and compared byte for byte with an installed
 * copy, so changing any text here makes existing installations count as outdated.
 */
#include "ExtensionPackage.h"

namespace slidehook {

std::vector<platform::ZipSourceEntry> ExtensionFiles(const AddinIdentity& addin,
                                                   const std::string& libraryName,
                                                   std::string library) {
  // Cuts at the last dot: "libsample.so" gives "libsample", hence "libsample.components" and
  // "libsampleJob". A name without a dot is kept whole.
  const std::string base = libraryName.substr(0, libraryName.rfind('.'));
  const std::string components = base + ".components";
  const std::string job = base + "Job";
  // Names must agree across entries: the manifest's paths with the archive names, the component's
  // uri with the library's entry, and the job under "Jobs" with the one listed under OnStartApp.
  // "fuse" on the event merges with what is there, so jobs of other extensions stay in its list,
  // while "replace" renews only this job.
  return {
      {"META-INF/manifest.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<manifest:manifest xmlns:manifest=\"http://openoffice.org/2001/manifest\">\n"
       " <manifest:file-entry manifest:full-path=\"" + components + "\"\n"
       "  manifest:media-type=\"application/vnd.sun.star.uno-components\"/>\n"
       " <manifest:file-entry manifest:full-path=\"Jobs.xcu\"\n"
       "  manifest:media-type=\"application/vnd.sun.star.configuration-data\"/>\n"
       "</manifest:manifest>\n"},
      {"description.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<description xmlns=\"http://openoffice.org/extensions/description/2006\"\n"
       " xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n"
       " <identifier value=\"" + std::string(addin.extensionId) + "\"/>\n"
       " <version value=\"" + kExtensionVersion + "\"/>\n"
       " <display-name><name lang=\"en\">Tavix PPT Addin</name></display-name>\n"
       "</description>\n"},
      {components,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<components xmlns=\"http://openoffice.org/2010/uno-components\">\n"
       " <component loader=\"com.sun.star.loader.SharedLibrary\" environment=\"gcc3\" uri=\"" +
           libraryName + "\">\n"
       "  <implementation name=\"" + addin.implementation + "\">\n"
       "   <service name=\"com.sun.star.task.Job\"/>\n"
       "  </implementation>\n"
       " </component>\n"
       "</components>\n"},
      {"Jobs.xcu",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<oor:component-data xmlns:oor=\"http://openoffice.org/2001/registry\"\n"
       " xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" oor:name=\"Jobs\" "
       "oor:package=\"org.openoffice.Office\">\n"
       " <node oor:name=\"Jobs\">\n"
       "  <node oor:name=\"" + job + "\" oor:op=\"replace\">\n"
       "   <prop oor:name=\"Service\"><value>" + addin.implementation + "</value></prop>\n"
       "  </node>\n"
       " </node>\n"
       " <node oor:name=\"Events\">\n"
       "  <node oor:name=\"OnStartApp\" oor:op=\"fuse\">\n"
       "   <node oor:name=\"JobList\">\n"
       "    <node oor:name=\"" + job + "\" oor:op=\"replace\"/>\n"
       "   </node>\n"
       "  </node>\n"
       " </node>\n"
       "</oor:component-data>\n"},
      {libraryName, std::move(library)},
  };
}

}  // namespace slidehook
