# Writes the systemd units for the installation folder, CMAKE_INSTALL_PREFIX,
# which is known only now (cmake --install --prefix). Run from the install
# rules with OCULIX_UNIT_TEMPLATES (the folder of the templates) and
# OCULIX_UNIT_STAGING (a scratch folder of the build) set. With
# OCULIX_SYSTEM_UNIT_DIR set it installs only the system unit, there, as
# oculix.service (for the Debian package); otherwise both units beside the
# programs.
set(OCULIX_FOLDER "${CMAKE_INSTALL_PREFIX}")
# systemd expands % specifiers in both settings; ExecStart also expands $
# and splits at blanks outside quotes.
string(REPLACE "%" "%%" OCULIX_WORKING_DIRECTORY "${OCULIX_FOLDER}")
set(program "${OCULIX_WORKING_DIRECTORY}/oculix")
string(REPLACE "\\" "\\\\" program "${program}")
string(REPLACE "\"" "\\\"" program "${program}")
string(REPLACE "$" "$$" program "${program}")
set(OCULIX_EXEC_START "\"${program}\"")

configure_file("${OCULIX_UNIT_TEMPLATES}/oculix.service.in"
               "${OCULIX_UNIT_STAGING}/oculix.service" @ONLY)
configure_file("${OCULIX_UNIT_TEMPLATES}/oculix-system.service.in"
               "${OCULIX_UNIT_STAGING}/oculix-system.service" @ONLY)
if(OCULIX_SYSTEM_UNIT_DIR)
  file(INSTALL DESTINATION "${OCULIX_SYSTEM_UNIT_DIR}" TYPE FILE
       RENAME oculix.service
       FILES "${OCULIX_UNIT_STAGING}/oculix-system.service")
else()
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}" TYPE FILE
       FILES "${OCULIX_UNIT_STAGING}/oculix.service"
             "${OCULIX_UNIT_STAGING}/oculix-system.service")
endif()
