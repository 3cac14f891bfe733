# Writes the systemd units for the installation folder, CMAKE_INSTALL_PREFIX,
# which is known only now (cmake --install --prefix). Run from the install
# rules with OCULIX_UNIT_TEMPLATES (the folder of the templates) and
# OCULIX_UNIT_STAGING (a scratch folder of the build) set. With
# OCULIX_SYSTEM_UNIT_DIR set it installs only the system units, there, as
# oculix.service and oculix@.service (for the Debian package); otherwise
# all four units beside the programs: oculix.service and
# oculix-system.service for the folder itself, oculix@.service and
# oculix-system@.service for the camera folders in cameras/ (one service
# per camera, the instance name being the camera's).
set(OCULIX_FOLDER "${CMAKE_INSTALL_PREFIX}")
# systemd expands % specifiers in both settings; ExecStart also expands $
# and splits at blanks outside quotes.
string(REPLACE "%" "%%" folder_for_systemd "${OCULIX_FOLDER}")

# ExecStart of `program` (already %-escaped): quoted, \ " $ escaped.
function(exec_start program result)
  string(REPLACE "\\" "\\\\" program "${program}")
  string(REPLACE "\"" "\\\"" program "${program}")
  string(REPLACE "$" "$$" program "${program}")
  set(${result} "\"${program}\"" PARENT_SCOPE)
endfunction()

# Writes the user and system unit of one variant into the staging folder as
# `user_name` and `system_name`.
function(write_units user_name system_name)
  configure_file("${OCULIX_UNIT_TEMPLATES}/oculix.service.in"
                 "${OCULIX_UNIT_STAGING}/${user_name}" @ONLY)
  configure_file("${OCULIX_UNIT_TEMPLATES}/oculix-system.service.in"
                 "${OCULIX_UNIT_STAGING}/${system_name}" @ONLY)
endfunction()

# The folder itself.
set(OCULIX_WHERE "its installation folder\n# ${OCULIX_FOLDER}")
set(OCULIX_USER_USE
    "#   systemctl --user enable --now ${OCULIX_FOLDER}/oculix.service
#   journalctl --user -u oculix -f    # shows what it prints")
set(OCULIX_PACKAGE_UNIT "oculix.service (systemctl enable --now oculix)")
set(OCULIX_SYSTEM_USE
    "# For a folder made by cmake --install, as root:
#
#   adduser --system --group --no-create-home oculix
#   chown root:oculix FOLDER && chmod 2775 FOLDER && chown -R oculix: FOLDER/Porthaven
#   systemctl enable --now FOLDER/oculix-system.service")
set(OCULIX_DESCRIPTION_SUFFIX "")
set(OCULIX_WORKING_DIRECTORY "${folder_for_systemd}")
set(OCULIX_ENVIRONMENT_FILE "")
exec_start("${folder_for_systemd}/oculix" OCULIX_EXEC_START)
write_units(oculix.service oculix-system.service)

# A camera folder, cameras/NAME, made by oculix-add-camera: its own copy of
# the programs, settings, web server port and passwords; its camera source
# in camera.env.
set(OCULIX_WHERE "the folder of one camera,\n# ${OCULIX_FOLDER}/cameras/NAME (made by oculix-add-camera NAME PORT)")
set(OCULIX_USER_USE
    "#   systemctl --user link ${OCULIX_FOLDER}/oculix@.service
#   systemctl --user enable --now oculix@NAME
#   journalctl --user -u oculix@NAME -f    # shows what it prints")
set(OCULIX_PACKAGE_UNIT "oculix@.service (systemctl enable --now oculix@NAME)")
set(OCULIX_SYSTEM_USE
    "# For a folder made by cmake --install, as root, once the folder itself
# is set up as oculix-system.service says:
#
#   FOLDER/oculix-add-camera NAME PORT
#   systemctl link FOLDER/oculix-system@.service
#   systemctl enable --now oculix-system@NAME")
set(OCULIX_DESCRIPTION_SUFFIX ", camera %i")
set(camera_folder "${folder_for_systemd}/cameras/%i")
set(OCULIX_WORKING_DIRECTORY "${camera_folder}")
set(OCULIX_ENVIRONMENT_FILE "EnvironmentFile=-${camera_folder}/camera.env\n")
exec_start("${camera_folder}/oculix" OCULIX_EXEC_START)
write_units(oculix@.service oculix-system@.service)

if(OCULIX_SYSTEM_UNIT_DIR)
  file(INSTALL DESTINATION "${OCULIX_SYSTEM_UNIT_DIR}" TYPE FILE
       RENAME oculix.service
       FILES "${OCULIX_UNIT_STAGING}/oculix-system.service")
  file(INSTALL DESTINATION "${OCULIX_SYSTEM_UNIT_DIR}" TYPE FILE
       RENAME oculix@.service
       FILES "${OCULIX_UNIT_STAGING}/oculix-system@.service")
else()
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}" TYPE FILE
       FILES "${OCULIX_UNIT_STAGING}/oculix.service"
             "${OCULIX_UNIT_STAGING}/oculix-system.service"
             "${OCULIX_UNIT_STAGING}/oculix@.service"
             "${OCULIX_UNIT_STAGING}/oculix-system@.service")
endif()
