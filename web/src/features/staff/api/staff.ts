import { queryOptions, useMutation, useQueryClient } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import { keyReused, sendOnce } from "@/lib/api/send-once";
import type { Assignment, Role } from "../roles";

export interface MemberAssignment extends Assignment {
  role_name?: string | null;
  branch_name?: string | null;
}

export interface Member {
  id: string;
  user_id: string;
  display_name: string;
  email: string;
  phone?: string | null;
  status: string;
  must_change_password?: boolean;
  last_seen_at?: string | null;
  assignments?: MemberAssignment[];
}

export const staffKeys = {
  members: ["members"] as const,
  roles: ["roles"] as const,
};

export const membersQuery = queryOptions({
  queryKey: staffKeys.members,
  queryFn: () => unwrapApi(apiClient.GET<Member[]>("/api/v1/store/members")),
});

export const rolesQuery = queryOptions({
  queryKey: staffKeys.roles,
  queryFn: () => unwrapApi(apiClient.GET<Role[]>("/api/v1/store/roles")),
});

export interface NewMemberBody {
  display_name: string;
  email: string;
  phone: string;
  assignments: Assignment[];
}
export interface MemberUpdateBody {
  display_name: string;
  phone: string;
  status: "active" | "disabled";
  assignments: Assignment[];
}

export type SaveMember =
  | { kind: "create"; body: NewMemberBody }
  | { kind: "update"; id: string; body: MemberUpdateBody };

export interface CreatedMember {
  member?: { email?: string };
  temporary_password?: string;
}

export function useSaveMember() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async (save: SaveMember): Promise<CreatedMember | null> => {
      if (save.kind === "update") {
        await unwrapApi(
          apiClient.PUT<unknown>("/api/v1/store/members/{memberId}", { params: { path: { memberId: save.id } }, body: save.body }),
        );
        return null;
      }
      return sendOnce("member", save.body, (key, sent) =>
        unwrapApi(apiClient.POST<CreatedMember>("/api/v1/store/members", { params: { header: { "Idempotency-Key": key } }, body: sent })),
        (b) => `${b.display_name}, ${b.email}`,
      );
    },
    onSuccess: () => qc.invalidateQueries({ queryKey: staffKeys.members }),
    // Nothing kept under the key was made: the list shows who was.
    onError: (e) => {
      if (keyReused(e)) void qc.invalidateQueries({ queryKey: staffKeys.members });
    },
  });
}

export function useResetPassword() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (memberId: string) =>
      unwrapApi(
        apiClient.POST<{ temporary_password?: string }>("/api/v1/store/members/{memberId}/reset-password", {
          params: { path: { memberId } },
        }),
      ),
    onSuccess: () => qc.invalidateQueries({ queryKey: staffKeys.members }),
  });
}
