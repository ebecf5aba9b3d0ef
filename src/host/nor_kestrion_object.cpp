#include "host/nor_kestrion_object.h"

CNorKestrionObject::CNorKestrionObject(CKestrionCore* core) : m_pCore(core) {}

CNorKestrionObject::~CNorKestrionObject() = default;

bool CNorKestrionObject::SetCallbackCtrl(IIPCamXCallbackCtrl* ctrl) {
  m_pCallbackCtrl = ctrl;
  return true;
}

void CNorKestrionObject::PublishInterfaces() { m_pPublishedCallbackCtrl = m_pCallbackCtrl; }

void CNorKestrionObject::StopAllStreams() {}
