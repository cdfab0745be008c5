/** The session record: the reply of GET /api/v1/me (and of the core's sign-in commands). */
export interface Branch {
  id: string;
  name: string;
  dine_in_enabled: boolean;
  kitchen_enabled: boolean;
  delivery_enabled: boolean;
  [setting: string]: unknown;
}

export interface SessionRecord {
  tenant: { id: string; name: string; timezone: string; currency: string; [k: string]: unknown };
  user: { id: string; display_name: string; [k: string]: unknown };
  roles: string[];
  permissions: string[];
  modules: string[];
  branches: Branch[];
  must_change_password: boolean;
  [k: string]: unknown;
}
