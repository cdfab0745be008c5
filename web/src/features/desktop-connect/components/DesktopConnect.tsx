import { useMemo, useState } from "react";
import { useLocation } from "@/lib/router";
import { useQuery } from "@tanstack/react-query";
import { Button } from "@/components/ui/button";
import { Input, Label } from "@/components/ui/input";
import { useT } from "@/lib/i18n";
import { ApiError } from "@/lib/api/errors";
import { pageLoader } from "@/lib/navigation";
import { useBranch, usePermission, useSession } from "@/lib/session";
import { devicesQuery, registersQuery, useConnectDevice } from "../api/connect";
import { loopbackCallbackUrl, parseConnectLink } from "../connect-link";

/** The browser side of the till's sign-in: approve and hand a one-time code back. */
export default function DesktopConnect() {
  const t = useT();
  const location = useLocation();
  const session = useSession();
  const can = usePermission();
  const { branchId } = useBranch();
  const link = useMemo(() => parseConnectLink(location.search), [location.search]);
  const canManage = can("devices.manage");
  const isNew = link !== null && link.device_id === null;
  const wantRegisters = isNew && canManage && branchId !== "";
  const registersQ = useQuery(registersQuery(branchId, wantRegisters));
  const devicesQ = useQuery(devicesQuery(wantRegisters));
  const [chosen, setChosen] = useState<string | null>(null);
  const [name, setName] = useState(() => (link?.name ? link.name : t.auth.computerDefault));
  const connect = useConnectDevice();
  const busy = connect.isPending;
  const error = connect.isError ? (connect.error instanceof ApiError ? connect.error.message : t.common.unexpected) : null;
  const approved = connect.isSuccess;

  const registers = (registersQ.data ?? []).filter((r) => r.is_active);
  const busyIds = new Set((devicesQ.data ?? []).filter((d) => d.status === "active" && d.register_id).map((d) => d.register_id));
  const preselected = registers.find((r) => !busyIds.has(r.id))?.id ?? "";
  const registerId = chosen ?? preselected;

  if (!link) {
    return (
      <main className="login-page">
        <div className="login-card card stack">
          <h1 className="title">{t.desktop.connectTitle}</h1>
          <p className="muted">{session.tenant.name}</p>
          <p className="error-text" role="alert">{t.desktop.badLink}</p>
        </div>
      </main>
    );
  }
  const valid = link;

  function approve() {
    connect.mutate(
      valid.device_id !== null
        ? { code_challenge: valid.challenge, device_id: valid.device_id }
        : { code_challenge: valid.challenge, register_id: registerId, device_name: name.trim() },
      { onSuccess: (reply) => pageLoader.load(loopbackCallbackUrl(valid.port, [["code", reply.code], ["state", valid.state]])) },
    );
  }

  function deny() {
    pageLoader.load(loopbackCallbackUrl(valid.port, [["error", "access_denied"], ["state", valid.state]]));
  }

  const approveDisabled = busy || (isNew && (!canManage || registerId === "" || name.trim() === ""));
  return (
    <main className="login-page">
      <div className="login-card card stack">
        <h1 className="title">{t.desktop.connectTitle}</h1>
        <p className="muted">{session.tenant.name}</p>
        {approved ? (
          <p className="success-text" role="status">{t.desktop.approved}</p>
        ) : (
          <>
            <p>{t.desktop.connectHint}</p>
            {!isNew ? (
              <p className="strong">{t.desktop.connectExisting(session.user.display_name, session.tenant.name)}</p>
            ) : canManage ? (
              <div className="stack">
                <p className="strong">{t.desktop.connectNew}</p>
                {registersQ.isSuccess && registers.length === 0 ? (
                  <p className="warning-box">{t.desktop.noRegisters}</p>
                ) : (
                  <div className="field">
                    <Label htmlFor="connect-register">{t.desktop.register}</Label>
                    <select id="connect-register" className="input" value={registerId} onChange={(e) => setChosen(e.target.value)}>
                      {registers.map((r) => (
                        <option key={r.id} value={r.id} disabled={busyIds.has(r.id)}>
                          {busyIds.has(r.id) ? `${r.name} ${t.desktop.registerBusy}` : r.name}
                        </option>
                      ))}
                    </select>
                  </div>
                )}
                <div className="field">
                  <Label htmlFor="connect-name">{t.desktop.deviceName}</Label>
                  <Input id="connect-name" required maxLength={80} value={name} onChange={(e) => setName(e.target.value)} />
                </div>
              </div>
            ) : (
              <p className="warning-box">{t.desktop.needManage}</p>
            )}
            {error && <p className="error-text" role="alert">{error}</p>}
            <div className="row gap">
              <Button variant="outline" onClick={deny}>
                {t.desktop.deny}
              </Button>
              <Button onClick={approve} disabled={approveDisabled}>
                {t.desktop.approve}
              </Button>
            </div>
          </>
        )}
      </div>
    </main>
  );
}
