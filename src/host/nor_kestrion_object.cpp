/*
 * Builds, publishes and tears down the objects that make up one connection as the host sees it.
 * The unique_ptr members own them, while the public members are plain copies that exist only after
 * PublishInterfaces. The area objects shown here come back to Core() for the core on each call.
 */
#include "host/nor_kestrion_object.h"

#include "core/kestrion_core.h"
#include "host/nor_kestrion_account.h"
#include "host/nor_kestrion_audio.h"
#include "host/nor_kestrion_connection.h"
#include "host/nor_kestrion_extend.h"
#include "host/nor_kestrion_io.h"
#include "host/nor_kestrion_motion.h"
#include "host/nor_kestrion_network.h"
#include "host/nor_kestrion_ptz.h"
#include "host/nor_kestrion_video.h"

CNorKestrionObject::CNorKestrionObject(CKestrionCore* core)
    : m_pNorConnection(std::make_unique<CNorKestrionConnection>(this)),
      m_pNorVideo(std::make_unique<CNorKestrionVideo>(this)),
      m_pNorAudio(std::make_unique<CNorKestrionAudio>(this)),
      m_pNorIO(std::make_unique<CNorKestrionIO>(this)),
      m_pNorMotion(std::make_unique<CNorKestrionMotion>(this)),
      m_pNorPTZ(std::make_unique<CNorKestrionPTZ>(this)),
      m_pNorNetwork(std::make_unique<CNorKestrionNetwork>(this)),
      m_pNorAccount(std::make_unique<CNorKestrionAccount>(this)),
      m_pNorExtend(std::make_unique<CNorKestrionExtend>(this)) {
  // Set after the area objects are built, so Core() answers null to anything that asks during
  // their construction.
  m_pCore = core;
}

CNorKestrionObject::~CNorKestrionObject() {
  m_pNorConnection.reset();
  // The stream is closed while the video object is still whole and the root still has its core
  // pointer.
  if (m_pNorVideo) m_pNorVideo->CloseAllStreams();
  m_pNorVideo.reset();
  m_pNorAudio.reset();
  m_pNorAccount.reset();
  m_pNorIO.reset();
  m_pNorMotion.reset();
  m_pNorNetwork.reset();
  m_pNorPTZ.reset();
  m_pNorExtend.reset();
  // The published copies own nothing; they are cleared so that none points at a freed object.
  m_pConnection = nullptr;
  m_pVideo = nullptr;
  m_pAudio = nullptr;
  m_pIOCtrl = nullptr;
  m_pMotion = nullptr;
  m_pPTZ = nullptr;
  m_pNetwork = nullptr;
  m_pAccount = nullptr;
  m_pExtend = nullptr;
}

CKestrionCore* CNorKestrionObject::Core() const {
  if (m_pCore == nullptr) return nullptr;
  if (!m_pCore->Uses().UseForHostCall()) return m_pCore;  // not from a host operation
  // Tested after the use has been taken: tested before it, a release could start between the test
  // and the use.
  return m_pCore->Releasing() ? nullptr : m_pCore;
}

bool CNorKestrionObject::SetCallbackCtrl(IIPCamXCallbackCtrl* ctrl) {
  // Stored before the forced callback, so code that reads CallbackCtrl() during it finds the new
  // object. The published copy changes only when PublishInterfaces runs again.
  m_pCallbackCtrl = ctrl;
  try {
    if (m_pCore != nullptr) m_pCore->ForceEventCallback();
  } catch (...) {
    // The host's call never sees an exception.
  }
  return true;
}

// Ownership stays with the unique_ptrs, so the host's pointers last only as long as this object.
void CNorKestrionObject::PublishInterfaces() {
  m_pConnection = m_pNorConnection.get();
  m_pVideo = m_pNorVideo.get();
  m_pAudio = m_pNorAudio.get();
  m_pIOCtrl = m_pNorIO.get();
  m_pMotion = m_pNorMotion.get();
  m_pPTZ = m_pNorPTZ.get();
  m_pNetwork = m_pNorNetwork.get();
  m_pAccount = m_pNorAccount.get();
  m_pExtend = m_pNorExtend.get();
  m_pReserved = nullptr;
  m_pPublishedCallbackCtrl = m_pCallbackCtrl.load();
}

void CNorKestrionObject::StopAllStreams() {
  if (m_pNorVideo) m_pNorVideo->CloseAllStreams();
}
